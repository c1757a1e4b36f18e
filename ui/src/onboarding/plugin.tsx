// The onboarding screens as the overlay shell shows them while an onboarding stage is set.

import type { OnboardingPlugin } from "../app/extensions";
import { OnboardingScreen } from "./OnboardingScreen";

export const onboardingPlugin: OnboardingPlugin = {
  render: (stage, finish) => <OnboardingScreen stage={stage} onComplete={finish} />,
};
