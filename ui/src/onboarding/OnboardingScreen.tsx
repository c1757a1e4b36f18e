// Which first-run screen a `tovra://onboarding` stage shows: "intro" the introduction, any other
// stage the permissions screen (which has no way to complete).

import type { Invoke } from "../history/ConversationPersistence";
import { OnboardingIntro } from "./OnboardingIntro";
import { PermissionsOnboarding } from "./PermissionsOnboarding";

export interface OnboardingPayload {
  stage?: string | null;
}

/** The stage the overlay keeps for a received payload; null shows the overlay again. */
export function onboarding_stage(payload: OnboardingPayload | null | undefined): string | null {
  if (payload == null || !("stage" in payload) || payload.stage === undefined) return "";
  return payload.stage;
}

export interface OnboardingScreenProps {
  stage: string;
  onComplete: () => void;
  invoke?: Invoke;
}

export function OnboardingScreen({ stage, onComplete, invoke }: OnboardingScreenProps) {
  return stage === "intro" ? (
    <OnboardingIntro onComplete={onComplete} invoke={invoke} />
  ) : (
    <PermissionsOnboarding invoke={invoke} />
  );
}
