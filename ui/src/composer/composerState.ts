// The composer's state in one reducer: the query, the quote, the notices above the row, and the
// request that waits with its message shown in the transcript (a submission parked until its
// images are saved, or a running screen capture).
import { useCallback, useReducer, useRef } from "react";
import type { ChatMessage } from "../chat/types";
import type { CaptureTicket } from "../commands/submitContext";
import type { PendingSubmission } from "./submit";

/** A running screen capture and what to put back if it fails or is stopped. */
export interface ParkedCapture {
  query: string;
  context?: string;
  abandoned: boolean;
}

export type PendingRequest =
  | { kind: "submission"; submission: PendingSubmission; message: ChatMessage }
  | { kind: "capture"; capture: ParkedCapture; message: ChatMessage };

export interface ComposerState {
  query: string;
  quote: string | null;
  errorNotice: string | null;
  successNotice: string | null;
  pending: PendingRequest | null;
}

export const emptyComposer: ComposerState = {
  query: "",
  quote: null,
  errorNotice: null,
  successNotice: null,
  pending: null,
};

export type ComposerAction =
  | { type: "setQuery"; query: string }
  | { type: "setQuote"; quote: string | null }
  | { type: "setErrorNotice"; text: string | null }
  | { type: "setSuccessNotice"; text: string | null }
  /** Query and quote cleared. */
  | { type: "clear" }
  /** A request waits: query and quote cleared. */
  | { type: "wait"; request: PendingRequest }
  /** The waiting request is dropped; with putBack its query and quote return to the composer. */
  | { type: "dropPending"; putBack: boolean }
  /** A capture ended: dropped when it is still the waiting request, with putBack as above. */
  | { type: "captureEnded"; capture: ParkedCapture; putBack: boolean }
  /** A show starts afresh, quoting the selection. */
  | { type: "show"; selection: string | null }
  /** A new conversation: query, waiting request and success notice go; quote and error stay. */
  | { type: "newConversation" };

function putBack(state: ComposerState, request: PendingRequest): ComposerState {
  const { query, context } = request.kind === "submission" ? request.submission : request.capture;
  return { ...state, pending: null, query, quote: context ?? null };
}

export function composerReducer(state: ComposerState, action: ComposerAction): ComposerState {
  switch (action.type) {
    case "setQuery":
      return { ...state, query: action.query };
    case "setQuote":
      return { ...state, quote: action.quote };
    case "setErrorNotice":
      return { ...state, errorNotice: action.text };
    case "setSuccessNotice":
      return { ...state, successNotice: action.text };
    case "clear":
      return { ...state, query: "", quote: null };
    case "wait":
      return { ...state, pending: action.request, query: "", quote: null };
    case "dropPending":
      if (state.pending === null) return state;
      return action.putBack ? putBack(state, state.pending) : { ...state, pending: null };
    case "captureEnded": {
      const { pending } = state;
      if (pending?.kind !== "capture" || pending.capture !== action.capture) return state;
      return action.putBack ? putBack(state, pending) : { ...state, pending: null };
    }
    case "show":
      return { ...emptyComposer, quote: action.selection };
    case "newConversation":
      return { ...state, query: "", pending: null, successNotice: null };
  }
}

/**
 * The composer's state with the steps the shell takes on it; `refitTextBox` runs whenever query
 * and quote are cleared. The running capture is also held aside, so that a show, a hide or the
 * stop button abandons it at once, before the next render.
 */
export function useComposerState(refitTextBox: () => void) {
  const [state, dispatch] = useReducer(composerReducer, emptyComposer);
  const runningCapture = useRef<ParkedCapture | null>(null);

  const clear = useCallback(() => {
    dispatch({ type: "clear" });
    refitTextBox();
  }, [refitTextBox]);

  const wait = useCallback(
    (request: PendingRequest) => {
      dispatch({ type: "wait", request });
      refitTextBox();
    },
    [refitTextBox],
  );

  const abandonCapture = useCallback(() => {
    if (runningCapture.current) runningCapture.current.abandoned = true;
    runningCapture.current = null;
  }, []);

  const beginCapture = useCallback(
    (query: string, context: string | undefined, message: ChatMessage): CaptureTicket => {
      const capture: ParkedCapture = { query, context, abandoned: false };
      runningCapture.current = capture;
      wait({ kind: "capture", capture, message });
      const end = (back: boolean) => {
        if (runningCapture.current === capture) runningCapture.current = null;
        dispatch({ type: "captureEnded", capture, putBack: back });
      };
      return {
        get abandoned() {
          return capture.abandoned;
        },
        close: () => end(false),
        restore: () => end(true),
      };
    },
    [wait],
  );

  return { state, dispatch, clear, wait, beginCapture, abandonCapture };
}
