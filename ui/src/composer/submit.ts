// The submit pipeline of the composer: notices, slash-command steps, the key check, then a
// prompt-template or plain request, sent now or parked until every image is saved.
import type { SlashCommandPlugin, SubmitContext } from "../app/extensions";
import { missingKeyNotice } from "../app/constants";
import { isBlank, requestQuote, trimWhiteSpace } from "./quote";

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

export function submitQuery(shell: SubmitShell, commands: SlashCommandPlugin): void {
  const text = trimWhiteSpace(shell.query);
  const attached = shell.attachments().length > 0;
  if ((text === "" && !attached) || shell.isGenerating) return;
  shell.setErrorNotice(null);
  shell.setSuccessNotice(null);

  const { found, message } = commands.parseCommandTokens(text);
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
