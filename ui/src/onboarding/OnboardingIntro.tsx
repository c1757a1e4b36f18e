// The first-run introduction: the gesture and the main features, ending with "Get Started".

import { Image, Layers, Monitor, MousePointerClick, TextSelect } from "lucide-react";
import type { ReactNode } from "react";
import { invoke as bridgeInvoke } from "../host/bridge";
import type { Invoke } from "../host/commands";
import { CodeChip, Divider, GetStartedButton, KeyCap, logoIconPath, OnboardingCard } from "./onboardingParts";

/** The activation key as the introduction names it. */
export const activatorKeyLabel = "Ctrl";

interface IntroRowProps {
  icon: ReactNode;
  title: ReactNode;
  description: string;
  last?: boolean;
}

function IntroRow({ icon, title, description, last = false }: IntroRowProps) {
  return (
    <>
      <div className="flex items-start" style={{ padding: "11px 0" }}>
        <div className="shrink-0" style={{ width: 30, color: "rgba(255,141,92,0.65)" }}>
          {icon}
        </div>
        <div className="min-w-0">
          <div className="text-[13px] font-semibold" style={{ color: "rgba(240,240,242,0.9)" }}>
            {title}
          </div>
          <div className="text-[11px]" style={{ color: "rgba(255,255,255,0.28)" }}>
            {description}
          </div>
        </div>
      </div>
      {!last && <Divider />}
    </>
  );
}

export interface OnboardingIntroProps {
  onComplete: () => void;
  invoke?: Invoke;
}

export function OnboardingIntro({ onComplete, invoke = bridgeInvoke }: OnboardingIntroProps) {
  const key = activatorKeyLabel;
  const getStarted = () => {
    invoke("finish_onboarding").then(onComplete, () => {
      // The introduction stays; nothing is shown.
    });
  };
  const icon = { size: 18, "aria-hidden": true } as const;

  return (
    <OnboardingCard label="Welcome">
      <img src={logoIconPath} alt="Idrevan Plenx" width={44} height={44} className="mb-4" />
      <h1 className="text-[21px] font-bold" style={{ color: "#f0f0f2" }}>
        Before you dive in
      </h1>
      <p className="mb-3 text-[13px]" style={{ color: "rgba(255,255,255,0.3)" }}>
        You'll get the hang of it quickly.
      </p>
      <IntroRow
        icon={<MousePointerClick {...icon} />}
        title={
          <>
            Double-tap<KeyCap>{key}</KeyCap>to summon
          </>
        }
        description={`Press ${key} twice from any app, any time`}
      />
      <IntroRow
        icon={<TextSelect {...icon} />}
        title={
          <>
            Select text, then double-tap<KeyCap>{key}</KeyCap>
          </>
        }
        description="It opens with your selection already quoted as context"
      />
      <IntroRow
        icon={<Image {...icon} />}
        title="Drop in any image"
        description="Paste, drag, or clip a screenshot straight into the conversation."
      />
      <IntroRow
        icon={<Monitor {...icon} />}
        title={
          <>
            Type<CodeChip>/screen</CodeChip>for context
          </>
        }
        description="Captures your display so Idrevan Plenx can see what you see"
      />
      <IntroRow
        icon={<Layers {...icon} />}
        title="Always on top"
        description="No app switching, no broken flow. Summon it, use it, toss the chat and get straight back to work."
        last
      />
      <Divider spaced />
      <GetStartedButton onClick={getStarted} />
      <p className="mt-3 text-center text-[11px]" style={{ color: "rgba(255,255,255,0.18)" }}>
        Private by default · All inference runs on your machine
      </p>
    </OnboardingCard>
  );
}
