import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../../../src/chat/types";
import {
  composerReducer,
  emptyComposer,
  type ComposerAction,
  type ComposerState,
  type ParkedCapture,
  type PendingRequest,
} from "../../../src/composer/composerState";

const message: ChatMessage = { id: "p", role: "user", content: "q" };
const capture: ParkedCapture = { query: "/screen what is this", context: "sel", abandoned: false };
const submission: PendingRequest = {
  kind: "submission",
  submission: { query: "describe", context: "quoted", think: false },
  message,
};
const capturing: PendingRequest = { kind: "capture", capture, message };

const run = (state: ComposerState, ...actions: ComposerAction[]) => actions.reduce(composerReducer, state);
const typed: ComposerState = { ...emptyComposer, query: "typed", quote: "selection" };
const noticed: ComposerState = { ...typed, errorNotice: "bad", successNotice: "good" };

describe("composerReducer", () => {
  it.each<[string, ComposerState, ComposerAction[], Partial<ComposerState>]>([
    ["waiting clears query and quote", typed, [{ type: "wait", request: submission }], { query: "", quote: null, pending: submission }],
    [
      "a dropped submission puts its query and quote back",
      typed,
      [{ type: "wait", request: submission }, { type: "dropPending", putBack: true }],
      { query: "describe", quote: "quoted", pending: null },
    ],
    [
      "a submission sent leaves the composer empty",
      typed,
      [{ type: "wait", request: submission }, { type: "dropPending", putBack: false }],
      { query: "", quote: null, pending: null },
    ],
    [
      "a failed capture puts its query and quote back",
      typed,
      [{ type: "wait", request: capturing }, { type: "captureEnded", capture, putBack: true }],
      { query: "/screen what is this", quote: "sel", pending: null },
    ],
    [
      "a capture that is no longer waiting changes nothing",
      typed,
      [{ type: "wait", request: submission }, { type: "captureEnded", capture, putBack: true }],
      { query: "", quote: null, pending: submission },
    ],
    [
      "a show starts afresh with the selection quoted",
      { ...noticed, pending: capturing },
      [{ type: "show", selection: "new selection" }],
      { ...emptyComposer, quote: "new selection" },
    ],
    [
      "a new conversation keeps the quote and the error notice",
      { ...noticed, pending: submission },
      [{ type: "newConversation" }],
      { query: "", quote: "selection", errorNotice: "bad", successNotice: null, pending: null },
    ],
    ["dropping with nothing waiting changes nothing", typed, [{ type: "dropPending", putBack: true }], typed],
  ])("%s", (_name, state, actions, expected) => {
    expect(run(state, ...actions)).toEqual({ ...state, ...expected });
  });

  it("a submission without a quote puts back no quote", () => {
    const bare: PendingRequest = { kind: "submission", submission: { query: "x", think: true }, message };
    expect(run(typed, { type: "wait", request: bare }, { type: "dropPending", putBack: true }).quote).toBeNull();
  });
});
