// What /ui, /key and /screen do when a query holding them is submitted.

import { requestQuote } from "../composer/quote";
import type { SubmitContext } from "./submitContext";
import type { ChatMessage } from "../chat/types";
import { errorText, invoke as bridgeInvoke } from "../host/bridge";
import type { Invoke } from "../host/commands";
import { themeFromName, themeSetNotice, themeUsage } from "./themes";
import { trimWhiteSpace } from "../util/whiteSpace";

/** The fixed start of the provider's keys; /key adds it when the typed key lacks it. */
export const providerKeyPrefix = "sk-or-v1-";
export const keyUsage = "Usage: /key <key-suffix>";
/** Stands in the pending message for the capture being taken; the transcript shows a spinner box. */
export const screenCapturePlaceholder = "blob:screen-capture-loading";

export function keyArgument(typed: string): string {
  return typed.startsWith(providerKeyPrefix) ? typed : `${providerKeyPrefix}${typed}`;
}

export function runThemeCommand(message: string, ctx: SubmitContext): void {
  const theme = themeFromName(message);
  if (theme === undefined) {
    ctx.setErrorNotice(themeUsage);
    return;
  }
  ctx.setErrorNotice(null);
  ctx.setTheme(theme); // also remembers it in local storage
  ctx.setSuccessNotice(themeSetNotice(theme));
  ctx.clearComposer();
}

export function runKeyCommand(message: string, ctx: SubmitContext, invoke: Invoke = bridgeInvoke): void {
  const key = trimWhiteSpace(message);
  if (key === "") {
    ctx.setErrorNotice(keyUsage);
    return;
  }
  const saving = invoke("set_openrouter_api_key", { apiKey: keyArgument(key) });
  ctx.clearComposer();
  saving.then(
    (answer) => {
      ctx.setErrorNotice(null);
      ctx.setSuccessNotice(typeof answer === "string" ? answer : String(answer));
      ctx.setApiKeyPresent(true);
    },
    (error) => ctx.setErrorNotice(errorText(error)),
  );
}

export async function runScreenSubmission(
  text: string,
  think: boolean,
  ctx: SubmitContext,
  invoke: Invoke = bridgeInvoke,
): Promise<void> {
  const quote = requestQuote(ctx.quotedSelection);
  const images = ctx.attachments().map((a) => a.filePath ?? a.blobUrl);
  const pending: ChatMessage = {
    id: crypto.randomUUID(),
    role: "user",
    content: text,
    imagePaths: [...images, screenCapturePlaceholder],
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
    ctx.setErrorNotice(errorText(error));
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
