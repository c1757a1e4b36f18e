// Picks up the slash-command and history modules when they are part of the build.
import {
  noHistory,
  passThroughCommands,
  type HistoryPlugin,
  type OnboardingPlugin,
  type SlashCommandPlugin,
} from "./extensions";

const commandModules = import.meta.glob<{ slashCommands: SlashCommandPlugin }>("../commands/plugin.ts", {
  eager: true,
});
const historyModules = import.meta.glob<{ historyPlugin: HistoryPlugin }>("../history/plugin.tsx", {
  eager: true,
});

export const slashCommands: SlashCommandPlugin =
  Object.values(commandModules)[0]?.slashCommands ?? passThroughCommands;
export const historyPlugin: HistoryPlugin = Object.values(historyModules)[0]?.historyPlugin ?? noHistory;
const onboardingModules = import.meta.glob<{ onboardingPlugin: OnboardingPlugin }>("../onboarding/plugin.tsx", {
  eager: true,
});
export const onboardingPlugin: OnboardingPlugin | null = Object.values(onboardingModules)[0]?.onboardingPlugin ?? null;
