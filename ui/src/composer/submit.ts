// The submit pipeline of the composer: notices, slash-command steps, the key check, then a
// prompt-template or plain request, sent now or parked until every image is saved.
import type { ChatMessage } from "../chat/types";
import { missingKeyNotice } from "../app/constants";
import type { ThemeId } from "../commands/themes";
import { runKeyCommand, runScreenSubmission, runThemeCommand } from "../commands/slashActions";
import { expandPromptTemplate, hasPromptTemplate, parseCommandTokens, type CommandTokens } from "../commands/slashCommands";
import type { AttachedImage } from "./attachments";
import { requestQuote } from "./quote";
import { isBlank, trimWhiteSpace } from "../util/whiteSpace";

/** A running screen capture: the shell abandons it on stop, hide and show. */
export interface CaptureTicket {
  /** True once the stop button, a hide or a show abandoned the capture. */
  readonly abandoned: boolean;
  /** Clears the pending state (flag, message, the parked capture); the capture's result is then used or dropped. */
  close(): void;
  /** Failure path: clears the pending state and puts the query and the quote back. */
  restore(): void;
}

/** What the submit pipeline hands to the slash-command steps. */
export interface SubmitContext {
  readonly quotedSelection: string | null;
  readonly apiKeyPresent: boolean;
  attachments(): AttachedImage[];
  setErrorNotice(text: string | null): void;
  setSuccessNotice(text: string | null): void;
  /** Applies the theme and stores its id under the theme key. */
  setTheme(theme: ThemeId): void;
  setApiKeyPresent(present: boolean): void;
  setQuery(text: string): void;
  setQuotedSelection(text: string | null): void;
  resetTextBoxHeight(): void;
  /** Clears query, quote and text-box height in one step. */
  clearComposer(): void;
  /** Releases every attachment's object address and empties the list. */
  clearAttachments(): void;
  /** Parks a screen capture: sets the pending flag and message and clears query and quote. */
  beginCapture(query: string, context: string | undefined, pendingMessage: ChatMessage): CaptureTicket;
  ask(text: string, quote?: string, imagePaths?: string[], think?: boolean, promptOverride?: string): void;
}

/** The slash-command steps the pipeline runs (a test gives its own). */
export interface SubmitCommands {
  parseCommandTokens(text: string): CommandTokens;
  hasPromptTemplate(trigger: string): boolean;
  expandPromptTemplate(trigger: string, message: string, quote: string | undefined): string | undefined;
  runThemeCommand(message: string, ctx: SubmitContext): void;
  runKeyCommand(message: string, ctx: SubmitContext): void;
  runScreenSubmission(text: string, think: boolean, ctx: SubmitContext): void;
}

const slashCommandSteps: SubmitCommands = {
  parseCommandTokens,
  hasPromptTemplate,
  expandPromptTemplate,
  runThemeCommand,
  runKeyCommand: (message, ctx) => runKeyCommand(message, ctx),
  runScreenSubmission: (text, think, ctx) => void runScreenSubmission(text, think, ctx),
};

export interface PendingSubmission {
  query: string;
  context?: string;
  think: boolean;
  promptOverride?: string;
}

export interface SubmitShell extends SubmitContext {
  readonly query: string;
  readonly isGenerating: boolean;
  /** Parks a submission while a save runs (pending flag, pending message, query and quote cleared). */
  park(submission: PendingSubmission): void;
}

/** The saved paths, or undefined when an attachment still saves (or there are none: []). */
export function savedPaths(ctx: SubmitContext): string[] | undefined {
  const list = ctx.attachments();
  if (list.some((item) => item.filePath === null)) return undefined;
  return list.map((item) => item.filePath as string);
}

function sendOrPark(
  shell: SubmitShell,
  text: string,
  quote: string | undefined,
  think: boolean,
  promptOverride?: string,
) {
  const paths = savedPaths(shell);
  if (!paths) {
    shell.park({ query: text, context: quote, think, promptOverride });
    return;
  }
  shell.ask(text, quote, paths.length > 0 ? paths : undefined, think || undefined, promptOverride);
  shell.clearComposer();
  shell.clearAttachments();
}

export function submitQuery(shell: SubmitShell, commands: SubmitCommands = slashCommandSteps): void {
  const text = trimWhiteSpace(shell.query);
  const attached = shell.attachments().length > 0;
  if ((text === "" && !attached) || shell.isGenerating) return;
  shell.setErrorNotice(null);
  shell.setSuccessNotice(null);

  const { triggers: found, message } = commands.parseCommandTokens(text);
  if (found.includes("/ui")) return commands.runThemeCommand(message, shell);
  if (found.includes("/key")) return commands.runKeyCommand(message, shell);
  if (!shell.apiKeyPresent) {
    shell.setErrorNotice(missingKeyNotice);
    return;
  }
  const template = found.find((trigger) => commands.hasPromptTemplate(trigger));
  const think = found.includes("/think");
  const screen = found.includes("/screen");
  const quotePresent = shell.quotedSelection !== null && !isBlank(shell.quotedSelection);
  if (message === "" && !attached && !screen && !((template || think) && quotePresent)) return;
  if (screen) return commands.runScreenSubmission(text, think, shell);

  const quote = requestQuote(shell.quotedSelection);
  if (template) {
    const prompt = commands.expandPromptTemplate(template, message, quote);
    if (prompt === undefined) return;
    return sendOrPark(shell, text, quote, think, prompt);
  }
  sendOrPark(shell, text, quote, think);
}
