// What /ui, /key and /screen do when a query holding them is submitted.

import type { SubmitContext } from "../app/extensions";
import { requestQuote } from "../composer/quote";
import type { ChatMessage } from "../chat/types";
import { invoke as bridge_invoke } from "../host/bridge";
import { theme_from_name, theme_set_notice, theme_usage } from "./themes";
import { trim_white_space } from "./white_space";

export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

/** Stands in the pending message for the capture being taken; shown as a spinner box. */
export const screen_capture_placeholder = "blob:screen-capture-loading";

/** The fixed start of the provider's keys; /key adds it when the typed key lacks it. */
export const provider_key_prefix = "sk-or-v1-";
export const key_usage = "Usage: /key <key-suffix>";

export function key_argument(typed: string): string {
  return typed.startsWith(provider_key_prefix) ? typed : `${provider_key_prefix}${typed}`;
}

/** A rejected command's reason as the page shows it: text as it comes, else its message. */
export function error_text(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && "message" in error) return String(error.message);
  return String(error);
}

export function run_theme_command(message: string, ctx: SubmitContext): void {
  const theme = theme_from_name(message);
  if (theme === undefined) {
    ctx.setErrorNotice(theme_usage);
    return;
  }
  ctx.setErrorNotice(null);
  ctx.setTheme(theme); // also remembers it in local storage
  ctx.setSuccessNotice(theme_set_notice(theme));
  ctx.clearComposer();
}

export function run_key_command(message: string, ctx: SubmitContext, invoke: Invoke = bridge_invoke): void {
  const key = trim_white_space(message);
  if (key === "") {
    ctx.setErrorNotice(key_usage);
    return;
  }
  const saving = invoke("set_openrouter_api_key", { apiKey: key_argument(key) });
  ctx.clearComposer();
  saving.then(
    (answer) => {
      ctx.setErrorNotice(null);
      ctx.setSuccessNotice(typeof answer === "string" ? answer : String(answer));
      ctx.setApiKeyPresent(true);
    },
    (error) => ctx.setErrorNotice(error_text(error)),
  );
}

export async function run_screen_submission(
  text: string,
  think: boolean,
  ctx: SubmitContext,
  invoke: Invoke = bridge_invoke,
): Promise<void> {
  const quote = requestQuote(ctx.quotedSelection);
  const images = ctx.attachments().map((a) => a.filePath ?? a.blobUrl);
  const pending: ChatMessage = {
    id: crypto.randomUUID(),
    role: "user",
    content: text,
    imagePaths: [...images, screen_capture_placeholder],
  };
  if (quote !== undefined) pending.quotedText = quote;
  // Parks the capture: pending flag and message set; query, quote and text-box height cleared.
  const ticket = ctx.beginCapture(text, quote, pending);

  let path: string;
  try {
    path = String(await invoke("capture_full_screen_command"));
  } catch (error) {
    // Whoever abandoned the capture (stop button, hide, show) has already dealt with the composer.
    if (ticket.abandoned) return;
    ticket.restore();
    ctx.setErrorNotice(error_text(error));
    return;
  }
  // The stored capture of an abandoned request is left to the image sweep.
  if (ticket.abandoned) return;
  ticket.close();
  ctx.setErrorNotice(null);

  const saved = ctx
    .attachments()
    .map((a) => a.filePath)
    .filter((p): p is string => p !== null);
  ctx.ask(text, quote, [...saved, path], think);
  ctx.clearAttachments();
}
