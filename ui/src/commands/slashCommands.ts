// The slash commands, one record each, in suggestion order: its trigger, the icon beside it, and
// either the prompt template it wraps the request in or the action it runs. Everything else (the
// suggestions, the colouring, the submit pipeline) loops over this table.

import {
  Brain,
  Globe,
  ListChecks,
  List,
  Monitor,
  Palette,
  Pencil,
  Sparkles,
  TextAlignJustify,
  type LucideIcon,
} from "lucide-react";
import { runKeyCommand, runScreenSubmission, runThemeCommand } from "./slashActions";
import type { SubmitContext } from "./submitContext";
import { splitWords } from "../util/whiteSpace";

/** What a trigger does when the query holding it is submitted, instead of wrapping it. */
export type SlashAction =
  /** Runs in place of any request, before the key check; the first found in table order wins. */
  | { kind: "command"; run(message: string, ctx: SubmitContext): void }
  /** Sends the request itself with a capture of the screen; templates are not applied. */
  | { kind: "capture"; run(text: string, think: boolean, ctx: SubmitContext): void }
  /** Turns on the model's reasoning for the request. */
  | { kind: "think" };

interface SlashCommandRecord {
  trigger: `/${string}`;
  description: string;
  icon: LucideIcon;
}

/** A template's paragraphs are joined by one blank line; "$LANG" and "$INPUT" are filled in. */
type Does = { promptTemplate: string; action?: never } | { action: SlashAction; promptTemplate?: never };

const paragraphs = (...parts: string[]): string => parts.join("\n\n");
const lines = (...parts: string[]): string => parts.join("\n");

const table = [
  {
    trigger: "/ui",
    description: "Switch theme: tinted liquid | Brouw | dark blue | black",
    icon: Palette,
    action: { kind: "command", run: runThemeCommand },
  },
  {
    trigger: "/key",
    description: "Idrevan Key",
    icon: Monitor,
    action: { kind: "command", run: (message, ctx) => runKeyCommand(message, ctx) },
  },
  {
    trigger: "/screen",
    description: "Capture your screen and include it as context",
    icon: Monitor,
    action: { kind: "capture", run: (text, think, ctx) => void runScreenSubmission(text, think, ctx) },
  },
  { trigger: "/think", description: "Think deeply before answering", icon: Brain, action: { kind: "think" } },
  {
    trigger: "/translate",
    description: "Translate text to another language",
    icon: Globe,
    promptTemplate: paragraphs(
      'You are a translation assistant. Translate the following text to the specified target language. The user may specify the target language by its full name (e.g., "Vietnamese"), ISO code (e.g., "vi", "vie"), abbreviation, or informal shorthand. Interpret the language identifier flexibly and use your best judgment. If no target language is specified: translate to English if the text is non-English, or to Vietnamese if it is already in English. Output only the translation with no commentary or explanation.',
      "Target language: $LANG",
      "Text: $INPUT",
    ),
  },
  {
    trigger: "/rewrite",
    description: "Rewrite text for clarity and flow",
    icon: Pencil,
    promptTemplate: paragraphs(
      "Please help rewrite the text below so it reads naturally and smoothly. Make it clear, easy to understand, and easy to follow. No icons, no em dashes. Please output only the rewritten text.",
      "Text: $INPUT",
    ),
  },
  {
    trigger: "/tldr",
    description: "Summarize text in 1-3 sentences",
    icon: TextAlignJustify,
    promptTemplate: paragraphs(
      "Summarize the following text into a TL;DR. Capture the core message in 1-3 short, direct sentences. Focus on what matters most: the main point, the key decision, or the critical takeaway. Skip background details, qualifications, and anything that isn't essential to understanding the gist. Output only the summary.",
      "Text: $INPUT",
    ),
  },
  {
    trigger: "/refine",
    description: "Fix grammar, spelling, and punctuation",
    icon: Sparkles,
    promptTemplate: paragraphs(
      "Refine the following text by correcting grammar, spelling, punctuation, and awkward phrasing. Keep the original tone, voice, and meaning intact. Do not restructure paragraphs, add new ideas, or remove content. If a sentence is grammatically correct but stylistically rough, smooth it lightly without changing the intent. Output only the refined text.",
      "Text: $INPUT",
    ),
  },
  {
    trigger: "/bullets",
    description: "Extract key points as a bullet list",
    icon: List,
    promptTemplate: paragraphs(
      'Extract the key points from the following text as a bulleted list. Each item must begin with "- " (a hyphen followed by a space). Do not use numbered lists, plain paragraphs, headers, or any other formatting. Output only the bulleted list, nothing else.',
      lines("Example output format:", "- First key point", "- Second key point", "- Third key point"),
      "Each bullet should be a concise, self-contained statement. Order by importance or logical sequence. Leave out filler and repetition.",
      "Text: $INPUT",
    ),
  },
  {
    trigger: "/todos",
    description: "Extract to-do items as a checkbox list",
    icon: ListChecks,
    promptTemplate: paragraphs(
      "Read the following text and respond in two parts:",
      "**Part 1: Summary.** Write a short paragraph (3-5 sentences) explaining what this text is about. Cover: what the situation or topic is, who is involved, what the current state is, and why it matters or what is at stake. This should give someone who has not read the original text a clear picture of the context.",
      '**Part 2: To-dos.** List every task, action item, commitment, and follow-up from the text as a markdown checkbox list. Every single item MUST begin with "- [ ] " (hyphen, space, open bracket, space, close bracket, space). Do not use numbered lists, plain bullets, headers, or any other format for the list items.',
      'Separate the two parts with a blank line. Do not add any headings or labels like "Summary:" or "To-dos:"; just write the paragraph, then the list.',
      lines(
        "Example output format:",
        "This is a paragraph explaining what the text is about, who is involved, and what the situation is. It gives enough context to understand why the tasks matter. It is clear and direct.",
      ),
      lines("- [ ] First task to complete", "- [ ] Second task to complete", "- [ ] Third task to complete"),
      "For each to-do item, include who is responsible (if mentioned), what needs to be done, and any deadline or timeframe (if mentioned). Order by urgency or sequence when possible.",
      "Text: $INPUT",
    ),
  },
] as const satisfies readonly (SlashCommandRecord & Does)[];

export type SlashTrigger = (typeof table)[number]["trigger"];

export type SlashCommand = SlashCommandRecord & Does & { trigger: SlashTrigger; label: SlashTrigger };

export const slashCommands: readonly SlashCommand[] = table.map((record): SlashCommand => ({ ...record, label: record.trigger }));

export const slashTriggers: readonly SlashTrigger[] = slashCommands.map((c) => c.trigger);

export function isSlashTrigger(word: string): word is SlashTrigger {
  return (slashTriggers as readonly string[]).includes(word);
}

/** The record of a trigger of the table: there is one for every `SlashTrigger`. */
export function slashCommand(trigger: SlashTrigger): SlashCommand {
  return slashCommands.find((c) => c.trigger === trigger) as SlashCommand;
}

export function findSlashCommand(trigger: string, commands: readonly SlashCommand[] = slashCommands): SlashCommand | undefined {
  return commands.find((c) => c.trigger === trigger);
}

export interface CommandTokens {
  /** Triggers found, in order of first appearance, each once. */
  triggers: SlashTrigger[];
  /** The other words, joined by single spaces. */
  message: string;
}

export function parseCommandTokens(text: string, commands: readonly SlashCommand[] = slashCommands): CommandTokens {
  const triggers: SlashTrigger[] = [];
  const kept: string[] = [];
  for (const word of splitWords(text)) {
    const command = findSlashCommand(word, commands);
    if (command === undefined) kept.push(word);
    else if (!triggers.includes(command.trigger)) triggers.push(command.trigger);
  }
  return { triggers, message: kept.join(" ") };
}
