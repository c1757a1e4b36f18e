// The slash-command table, in suggestion order, and the two pure functions built on it: splitting
// typed text into triggers and message, and expanding a prompt template.

import {
  bulletsTemplate,
  refineTemplate,
  rewriteTemplate,
  tldrTemplate,
  todosTemplate,
  translateTemplate,
} from "./promptTemplates";
import { splitWords, trimWhiteSpace } from "../util/whiteSpace";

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

export const slashCommands: readonly SlashCommand[] = [
  row("/ui", "Switch theme: tinted liquid | Brouw | dark blue | black"),
  row("/key", "Idrevan Key"),
  row("/screen", "Capture your screen and include it as context"),
  row("/think", "Think deeply before answering"),
  row("/translate", "Translate text to another language", translateTemplate),
  row("/rewrite", "Rewrite text for clarity and flow", rewriteTemplate),
  row("/tldr", "Summarize text in 1-3 sentences", tldrTemplate),
  row("/refine", "Fix grammar, spelling, and punctuation", refineTemplate),
  row("/bullets", "Extract key points as a bullet list", bulletsTemplate),
  row("/todos", "Extract to-do items as a checkbox list", todosTemplate),
];

export const slashTriggers: readonly string[] = slashCommands.map((c) => c.trigger);

export function findSlashCommand(trigger: string): SlashCommand | undefined {
  return slashCommands.find((c) => c.trigger === trigger);
}

export interface CommandTokens {
  /** Triggers found, in order of first appearance, each once. */
  triggers: string[];
  /** The other words, joined by single spaces. */
  message: string;
}

export function parseCommandTokens(text: string): CommandTokens {
  const triggers: string[] = [];
  const kept: string[] = [];
  for (const word of splitWords(text)) {
    if (!slashTriggers.includes(word)) kept.push(word);
    else if (!triggers.includes(word)) triggers.push(word);
  }
  return { triggers, message: kept.join(" ") };
}

export function hasPromptTemplate(trigger: string): boolean {
  return findSlashCommand(trigger)?.promptTemplate !== undefined;
}

export function expandPromptTemplate(
  trigger: string,
  message: string,
  quote: string | null | undefined,
): string | undefined {
  const template = findSlashCommand(trigger)?.promptTemplate;
  if (template === undefined) return undefined;

  let instruction = trimWhiteSpace(message);
  const quoted = quote == null ? "" : trimWhiteSpace(quote);
  let language = "";
  if (trigger === "/translate" && instruction !== "") {
    const space = instruction.indexOf(" ");
    if (space < 0) {
      language = instruction;
      instruction = "";
    } else {
      language = instruction.slice(0, space);
      instruction = trimWhiteSpace(instruction.slice(space + 1));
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
