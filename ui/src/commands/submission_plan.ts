// Deciding what a submitted query does once its slash commands are known: set a theme, store a
// key, capture the screen, expand a template or go out as a plain request.

import { expand_prompt_template, has_prompt_template, parse_command_tokens } from "./slash_commands";
import { theme_from_name, theme_usage, type ThemeId } from "./themes";
import { is_blank, trim_white_space } from "./white_space";

/** The fixed start of the provider's keys; /key adds it when the typed key lacks it. */
export const provider_key_prefix = "sk-or-v1-";
export const key_usage = "Usage: /key <key-suffix>";
export const missing_key_notice = "API key Required. Use /key to Unlock Plenx";

export interface SubmissionInput {
  /** The trimmed query. */
  text: string;
  /** The quote as shown above the text box, raw. */
  quotedSelection: string | null | undefined;
  /** The request's quote after cleaning, or undefined when it has nothing to send. */
  quote: string | undefined;
  apiKeyPresent: boolean;
  hasAttachments: boolean;
}

export type SubmissionPlan =
  | { kind: "theme"; theme: ThemeId }
  | { kind: "usage"; notice: string }
  | { kind: "key"; apiKey: string }
  | { kind: "missing_key"; notice: string }
  | { kind: "none" }
  | { kind: "screen"; text: string; think: boolean }
  | { kind: "send"; text: string; quote: string | undefined; think: boolean; prompt?: string };

export function key_argument(typed: string): string {
  return typed.startsWith(provider_key_prefix) ? typed : `${provider_key_prefix}${typed}`;
}

export function plan_submission(input: SubmissionInput): SubmissionPlan {
  const { text } = input;
  const { triggers, message } = parse_command_tokens(text);

  if (triggers.includes("/ui")) {
    const theme = theme_from_name(message);
    return theme === undefined ? { kind: "usage", notice: theme_usage } : { kind: "theme", theme };
  }
  if (triggers.includes("/key")) {
    const key = trim_white_space(message);
    return key === "" ? { kind: "usage", notice: key_usage } : { kind: "key", apiKey: key_argument(key) };
  }
  if (!input.apiKeyPresent) return { kind: "missing_key", notice: missing_key_notice };

  const template = triggers.find(has_prompt_template);
  const think = triggers.includes("/think");
  const screen = triggers.includes("/screen");

  const quote_carries = (template !== undefined || think) && !is_blank(input.quotedSelection);
  if (message === "" && !input.hasAttachments && !screen && !quote_carries) return { kind: "none" };

  if (screen) return { kind: "screen", text, think };
  if (template !== undefined) {
    const prompt = expand_prompt_template(template, message, input.quote);
    if (prompt === undefined) return { kind: "none" };
    return { kind: "send", text, quote: input.quote, think, prompt };
  }
  return { kind: "send", text, quote: input.quote, think };
}

/** A rejected command's reason as the page shows it: text as it comes, else its message. */
export function error_text(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && "message" in error) return String(error.message);
  return String(error);
}
