// Which first-run screen a `tovra://onboarding` stage shows: "intro" the introduction, any other
// stage the permissions screen (which has no way to complete).

import type { Invoke } from "../host/commands";
import { OnboardingIntro } from "./OnboardingIntro";
import { PermissionsOnboarding } from "./PermissionsOnboarding";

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
