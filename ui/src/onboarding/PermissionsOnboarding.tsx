// The first-run permissions screen: accessibility, then screen recording, each opened in the
// system settings and polled until granted; then a restart.

import { Accessibility, Check, Monitor } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { invoke as bridgeInvoke } from "../host/bridge";
import type { Invoke } from "../host/commands";
import {
  KeyLabel,
  logoIconPath,
  OnboardingCard,
  PrimaryActionButton,
  StatusBadge,
  StepCard,
} from "./onboardingParts";

export const permissionPollIntervalMs = 500;

export type AccessibilityStep = "pending" | "requesting" | "granted";
export type ScreenRecordingStep = "idle" | "polling" | "granted";

/** A repeating check that skips a tick while the previous check is still running. */
class Poller {
  private timer: ReturnType<typeof setInterval> | undefined;
  private inFlight = false;

  start(check: () => Promise<unknown>, onGranted: () => void, alive: () => boolean): void {
    this.stop();
    this.timer = setInterval(() => {
      if (this.inFlight) return;
      this.inFlight = true;
      check()
        .then((granted) => {
          if (granted === true && alive()) {
            this.stop();
            onGranted();
          }
        })
        .catch(() => {
          // Tried again at the next tick.
        })
        .finally(() => {
          this.inFlight = false;
        });
    }, permissionPollIntervalMs);
  }

  stop(): void {
    clearInterval(this.timer);
    this.timer = undefined;
  }
}

export function PermissionsOnboarding({ invoke = bridgeInvoke }: { invoke?: Invoke }) {
  const [accessibility, setAccessibility] = useState<AccessibilityStep>("pending");
  const [screenRecording, setScreenRecording] = useState<ScreenRecordingStep>("idle");
  const shown = useRef(true);
  const pollers = useRef({ accessibility: new Poller(), screen: new Poller() });
  const alive = () => shown.current;

  useEffect(() => {
    shown.current = true;
    const { accessibility: a, screen } = pollers.current;
    invoke("check_accessibility_permission").then(
      (granted) => granted === true && alive() && setAccessibility("granted"),
      () => {},
    );
    return () => {
      shown.current = false;
      a.stop();
      screen.stop();
    };
    // Once per showing of the screen.
  }, [invoke]);

  const grantAccessibility = async () => {
    setAccessibility("requesting");
    try {
      await invoke("open_accessibility_settings");
    } catch {
      return; // The step stays waiting; nothing is shown.
    }
    if (!alive()) return;
    pollers.current.accessibility.start(
      () => invoke("check_accessibility_permission"),
      () => setAccessibility("granted"),
      alive,
    );
  };

  const openScreenRecording = async () => {
    try {
      await invoke("request_screen_recording_access");
      await invoke("open_screen_recording_settings");
    } catch {
      return;
    }
    if (!alive()) return;
    setScreenRecording("polling");
    pollers.current.screen.start(
      () => invoke("check_screen_recording_tcc_granted"),
      () => setScreenRecording("granted"),
      alive,
    );
  };

  const accessibilityGranted = accessibility === "granted";
  const screenGranted = screenRecording === "granted";
  const greenCheck = <Check size={18} color="#22c55e" aria-label="Granted" />;

  let action;
  if (!accessibilityGranted) {
    action =
      accessibility === "requesting" ? (
        <PrimaryActionButton busy>Checking...</PrimaryActionButton>
      ) : (
        <PrimaryActionButton onClick={() => void grantAccessibility()}>Grant Accessibility Access</PrimaryActionButton>
      );
  } else if (!screenGranted) {
    action =
      screenRecording === "polling" ? (
        <PrimaryActionButton busy>Checking...</PrimaryActionButton>
      ) : (
        <PrimaryActionButton onClick={() => void openScreenRecording()}>
          Open Screen Recording Settings
        </PrimaryActionButton>
      );
  } else {
    action = (
      <>
        <PrimaryActionButton onClick={() => void invoke("quit_and_relaunch").catch(() => {})}>
          Quit &amp; Reopen Idrevan Plenx
        </PrimaryActionButton>
        <p className="text-center text-[11px]" style={{ color: "#6b6660" }}>
          macOS requires a restart for Screen Recording to take effect
        </p>
      </>
    );
  }

  return (
    <OnboardingCard label="Permissions">
      <div
        aria-hidden="true"
        className="absolute inset-x-0 top-0 h-px"
        style={{ background: "linear-gradient(90deg, transparent, rgba(255,141,92,0.4), transparent)" }}
      />
      <div data-tovra-drag-region className="mb-4 flex justify-center">
        <img src={logoIconPath} alt="Idrevan Plenx" width={64} height={64} draggable={false} />
      </div>
      <h1 className="mb-5 text-center text-[22px] font-bold" style={{ color: "#f0f0f2" }}>
        Let's get Idrevan Plenx set up
      </h1>
      <div className="mb-5 flex flex-col gap-2.5">
        <StepCard
          look={accessibilityGranted ? "done" : "active"}
          icon={accessibilityGranted ? greenCheck : <Accessibility size={18} color="#ff8d5c" aria-hidden="true" />}
          title="Accessibility"
          description={
            <>
              Lets Idrevan Plenx respond to activator key{" "}
              <span className="whitespace-nowrap">
                (<KeyLabel>F</KeyLabel>
                <KeyLabel>F</KeyLabel>)
              </span>
            </>
          }
          badge={accessibilityGranted ? <StatusBadge>Granted</StatusBadge> : undefined}
        />
        <StepCard
          look={screenGranted ? "done" : accessibilityGranted ? "active" : "waiting"}
          icon={screenGranted ? greenCheck : <Monitor size={18} color="#8a8a8e" aria-hidden="true" />}
          title="Screen Recording"
          titleColor={accessibilityGranted ? undefined : "#4a4a4e"}
          description="Needed for /screen to capture your entire screen"
          badge={screenGranted ? <StatusBadge>Granted</StatusBadge> : undefined}
        />
      </div>
      {action}
    </OnboardingCard>
  );
}
