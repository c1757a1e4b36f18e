// Filling a slash command's prompt template with the quoted selection and the typed words.

import { findSlashCommand, slashCommands, type SlashCommand } from "./slashCommands";
import { trimWhiteSpace } from "../util/whiteSpace";

/**
 * The prompt for a trigger, or undefined when it has no template or there is nothing to work on.
 * A template that asks for "$LANG" takes the first typed word as the language.
 */
export function expandPromptTemplate(
  trigger: string,
  message: string,
  quote: string | null | undefined,
  commands: readonly SlashCommand[] = slashCommands,
): string | undefined {
  const template = findSlashCommand(trigger, commands)?.promptTemplate;
  if (template === undefined) return undefined;

  let instruction = trimWhiteSpace(message);
  const quoted = quote == null ? "" : trimWhiteSpace(quote);
  let language = "";
  if (template.includes("$LANG") && instruction !== "") {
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
