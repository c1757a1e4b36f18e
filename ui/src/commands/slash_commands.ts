// The slash-command table, in suggestion order, and the two pure functions built on it: splitting
// typed text into triggers and message, and expanding a prompt template.

import {
  bullets_template,
  refine_template,
  rewrite_template,
  tldr_template,
  todos_template,
  translate_template,
} from "./prompt_templates";
import { split_words, trim_white_space } from "./white_space";

export interface SlashCommand {
  trigger: string;
  label: string;
  description: string;
  promptTemplate?: string;
}

const row = (trigger: string, description: string, promptTemplate?: string): SlashCommand =>
  promptTemplate === undefined
    ? { trigger, label: trigger, description }
    : { trigger, label: trigger, description, promptTemplate };

export const slash_commands: readonly SlashCommand[] = [
  row("/ui", "Switch theme: tinted liquid | Brouw | dark blue | black"),
  row("/key", "Idrevan Key"),
  row("/screen", "Capture your screen and include it as context"),
  row("/think", "Think deeply before answering"),
  row("/translate", "Translate text to another language", translate_template),
  row("/rewrite", "Rewrite text for clarity and flow", rewrite_template),
  row("/tldr", "Summarize text in 1-3 sentences", tldr_template),
  row("/refine", "Fix grammar, spelling, and punctuation", refine_template),
  row("/bullets", "Extract key points as a bullet list", bullets_template),
  row("/todos", "Extract to-do items as a checkbox list", todos_template),
];

export const slash_triggers: readonly string[] = slash_commands.map((c) => c.trigger);

export function find_slash_command(trigger: string): SlashCommand | undefined {
  return slash_commands.find((c) => c.trigger === trigger);
}

export interface CommandTokens {
  /** Triggers found, in order of first appearance, each once. */
  triggers: string[];
  /** The other words, joined by single spaces. */
  message: string;
}

export function parse_command_tokens(text: string): CommandTokens {
  const triggers: string[] = [];
  const kept: string[] = [];
  for (const word of split_words(text)) {
    if (!slash_triggers.includes(word)) kept.push(word);
    else if (!triggers.includes(word)) triggers.push(word);
  }
  return { triggers, message: kept.join(" ") };
}

export function has_prompt_template(trigger: string): boolean {
  return find_slash_command(trigger)?.promptTemplate !== undefined;
}

export function expand_prompt_template(
  trigger: string,
  message: string,
  quote: string | null | undefined,
): string | undefined {
  const template = find_slash_command(trigger)?.promptTemplate;
  if (template === undefined) return undefined;

  let instruction = trim_white_space(message);
  const quoted = quote == null ? "" : trim_white_space(quote);
  let language = "";
  if (trigger === "/translate" && instruction !== "") {
    const space = instruction.indexOf(" ");
    if (space < 0) {
      language = instruction;
      instruction = "";
    } else {
      language = instruction.slice(0, space);
      instruction = trim_white_space(instruction.slice(space + 1));
    }
  }

  let input: string;
  if (quoted !== "" && instruction !== "") input = `${quoted}\n\n[Additional instruction]: ${instruction}`;
  else if (quoted !== "") input = quoted;
  else if (instruction !== "") input = instruction;
  else return undefined;

  // A replacer function: "$&" or "$INPUT" inside the user's text must come out literally.
  return template.replace(/\$LANG|\$INPUT/g, (name) => (name === "$LANG" ? language : input));
}
