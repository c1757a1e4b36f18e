// What a slash action may do to the composer when the query holding its trigger is submitted.
// The composer's submit pipeline provides it; the actions (slashActions.ts) use it.
import type { ChatMessage } from "../chat/types";
import type { AttachedImage } from "../composer/attachments";
import type { ThemeId } from "./themes";

/** A running screen capture: the shell abandons it on stop, hide and show. */
export interface CaptureTicket {
  /** True once the stop button, a hide or a show abandoned the capture. */
  readonly abandoned: boolean;
  /** Clears the pending state (flag, message, the parked capture); the capture's result is then used or dropped. */
  close(): void;
  /** Failure path: clears the pending state and puts the query and the quote back. */
  restore(): void;
}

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
