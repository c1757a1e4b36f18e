// The submit pipeline of the composer: notices, slash-command steps, the key check, then a
// prompt-template or plain request, sent now or parked until every image is saved.
import { expandPromptTemplate } from "../commands/promptTemplates";
import {
  findSlashCommand,
  parseCommandTokens,
  slashCommands,
  type SlashAction,
  type SlashCommand,
} from "../commands/slashCommands";
import type { SubmitContext } from "../commands/submitContext";
import { requestQuote } from "./quote";
import { isBlank, trimWhiteSpace } from "../util/whiteSpace";

export const missingKeyNotice = "API key Required. Use /key to Unlock Plenx";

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

function actionOf<K extends SlashAction["kind"]>(actions: readonly SlashAction[], kind: K) {
  return actions.find((action): action is Extract<SlashAction, { kind: K }> => action.kind === kind);
}

/** `commands` is the slash-command table (a test gives its own). */
export function submitQuery(shell: SubmitShell, commands: readonly SlashCommand[] = slashCommands): void {
  const text = trimWhiteSpace(shell.query);
  const attached = shell.attachments().length > 0;
  if ((text === "" && !attached) || shell.isGenerating) return;
  shell.setErrorNotice(null);
  shell.setSuccessNotice(null);

  const { triggers: found, message } = parseCommandTokens(text, commands);
  // Actions in table order; the template is the first one typed.
  const actions = commands.flatMap((c) => (c.action !== undefined && found.includes(c.trigger) ? [c.action] : []));
  const command = actionOf(actions, "command");
  if (command) return command.run(message, shell);
  if (!shell.apiKeyPresent) {
    shell.setErrorNotice(missingKeyNotice);
    return;
  }
  const template = found.find((trigger) => findSlashCommand(trigger, commands)?.promptTemplate !== undefined);
  const think = actionOf(actions, "think") !== undefined;
  const capture = actionOf(actions, "capture");
  const quotePresent = shell.quotedSelection !== null && !isBlank(shell.quotedSelection);
  if (message === "" && !attached && !capture && !((template || think) && quotePresent)) return;
  if (capture) return capture.run(text, think, shell);

  const quote = requestQuote(shell.quotedSelection);
  if (template) {
    const prompt = expandPromptTemplate(template, message, quote, commands);
    if (prompt === undefined) return;
    return sendOrPark(shell, text, quote, think, prompt);
  }
  sendOrPark(shell, text, quote, think);
}
