// The transcript and the streaming of one answer at a time. One instance per overlay controller;
// used from the page's script thread only. Views subscribe to it (useChatStream).
import { Channel, invoke } from "../host/bridge";
import { isBlank } from "../util/whiteSpace";
import type { ChatMessage, StreamChunk, TurnCompleteCallback } from "./types";
import { warmUpAnswerViews } from "../views/markdown/warmUp";

export const failedCallMessage = "Something went wrong\nCould not reach the configured provider.";

const maxRenderWaitMs = 250;
const minRenderGapMs = 30;

export interface ChatStreamState {
  messages: ChatMessage[];
  isGenerating: boolean;
}

/**
 * What the shell around the transcript needs of it. It changes only when one of these changes,
 * so that a piece of an answer redraws the transcript and not the shell.
 */
export interface ChatSummary {
  hasMessages: boolean;
  hasAnswer: boolean;
  isGenerating: boolean;
}

function summaryOf({ messages, isGenerating }: ChatStreamState, previous: ChatSummary): ChatSummary {
  const hasMessages = messages.length > 0;
  const hasAnswer = messages.some((message) => message.role === "assistant");
  const same =
    previous.hasMessages === hasMessages && previous.hasAnswer === hasAnswer && previous.isGenerating === isGenerating;
  return same ? previous : { hasMessages, hasAnswer, isGenerating };
}

/** The running answer: its accumulators and whether an ending chunk has arrived. */
interface OpenAnswer {
  user: ChatMessage;
  answerId: string;
  answer: string;
  reasoning: string;
  // Pieces not yet in the answer: taken in together, so that a flood of one-character pieces
  // makes one new text per render instead of a string and a copy of the transcript each.
  newAnswer: string[];
  newReasoning: string[];
  ended: boolean;
  channel: Channel<StreamChunk>;
}

// A piece this long joins the text as it is; shorter ones that follow each other are copied
// together first, so that a flood of one-character pieces does not make a text of millions of
// parts, and a text that nothing reads whole (a closed reasoning) holds no second copy of its
// long pieces.
const ownPieceLength = 1024;

/** `text` followed by `pieces`. */
export function appended(text: string, pieces: readonly string[]): string {
  let result = text;
  let run = 0;
  const takeRun = (end: number) => {
    if (end > run) result += end - run === 1 ? pieces[run] : pieces.slice(run, end).join("");
  };
  pieces.forEach((piece, i) => {
    if (piece.length < ownPieceLength) return;
    takeRun(i);
    result += piece;
    run = i + 1;
  });
  takeRun(pieces.length);
  return result;
}

function replaceMessage(messages: ChatMessage[], id: string, update: (m: ChatMessage) => ChatMessage | null) {
  const index = messages.findIndex((message) => message.id === id);
  if (index < 0) return messages;
  const updated = update(messages[index]);
  const next = messages.slice();
  if (updated) next[index] = updated;
  else next.splice(index, 1);
  return next;
}

export class ChatStream {
  private state: ChatStreamState = { messages: [], isGenerating: false };
  private summary: ChatSummary = { hasMessages: false, hasAnswer: false, isGenerating: false };
  private readonly listeners = new Set<() => void>();
  private open: OpenAnswer | null = null;
  private pendingFlush: { frame: number; timer: ReturnType<typeof setTimeout> | undefined } | null = null;
  private lastRenderMs = 0;
  onTurnComplete: TurnCompleteCallback = () => {};

  getSnapshot = (): ChatStreamState => this.state;

  getSummary = (): ChatSummary => this.summary;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  get messages(): ChatMessage[] {
    if (this.open) this.takeIn(this.open);
    return this.state.messages;
  }

  get isGenerating(): boolean {
    return this.state.isGenerating;
  }

  ask(text: string, quote?: string, imagePaths?: string[], think?: boolean, promptOverride?: string): void {
    const paths = imagePaths && imagePaths.length > 0 ? imagePaths : undefined;
    if ((isBlank(text) && !paths) || this.state.isGenerating) return;
    warmUpAnswerViews();
    const user: ChatMessage = { id: crypto.randomUUID(), role: "user", content: text };
    if (quote !== undefined) user.quotedText = quote;
    if (paths) user.imagePaths = paths;
    const pending: ChatMessage = { id: crypto.randomUUID(), role: "assistant", content: "" };
    this.set({ messages: [...this.state.messages, user, pending], isGenerating: true });

    const channel = new Channel<StreamChunk>();
    const open: OpenAnswer = {
      user,
      answerId: pending.id,
      answer: "",
      reasoning: "",
      newAnswer: [],
      newReasoning: [],
      ended: false,
      channel,
    };
    this.open = open;
    channel.onmessage = (chunk) => this.receive(open, chunk);
    invoke("ask_ollama", {
      message: promptOverride ?? text,
      quotedText: quote ?? null,
      imagePaths: paths ?? null,
      think: think ?? false,
      onEvent: channel,
    }).then(
      // Every chunk of a call arrives before its answer: an answer without an ending chunk failed.
      () => this.endWithFailure(open),
      () => this.endWithFailure(open),
    );
  }

  cancel(): Promise<void> {
    if (!this.state.isGenerating) return Promise.resolve();
    return invoke("cancel_generation").then(
      () => undefined,
      () => undefined,
    );
  }

  reset(): void {
    this.detachOpenAnswer();
    this.set({ messages: [], isGenerating: false });
    void invoke("reset_conversation").catch(() => {});
  }

  loadMessages(messages: ChatMessage[]): void {
    this.detachOpenAnswer();
    this.set({ messages, isGenerating: false });
  }

  /** An answer replaced by reset or load is cancelled and its late chunks are ignored. */
  private detachOpenAnswer(): void {
    const open = this.open;
    if (!open) return;
    this.open = null;
    open.channel.close();
    if (!open.ended) void invoke("cancel_generation").catch(() => {});
  }

  private receive(open: OpenAnswer, chunk: StreamChunk): void {
    if (this.open !== open || open.ended) return;
    switch (chunk.type) {
      case "ThinkingToken":
        open.newReasoning.push(chunk.data);
        this.wakeViewsSoon();
        return;
      case "Token":
        open.newAnswer.push(chunk.data);
        this.wakeViewsSoon();
        return;
      case "Done": {
        this.finish(open);
        const assistant: ChatMessage = { ...this.findAnswer(open), id: open.answerId, role: "assistant", content: open.answer };
        if (open.reasoning) assistant.thinkingContent = open.reasoning;
        else delete assistant.thinkingContent;
        void Promise.resolve()
          .then(() => this.onTurnComplete(open.user, assistant))
          .catch(() => {});
        return;
      }
      case "Cancelled":
        this.takeIn(open);
        this.finish(open, open.answer === "" && open.reasoning === "" ? () => null : undefined);
        return;
      default: {
        const error = (chunk as { data?: { kind?: unknown; message?: unknown } }).data;
        this.finish(open, (m) => ({
          ...m,
          content: typeof error?.message === "string" ? error.message : "",
          errorKind: typeof error?.kind === "string" ? error.kind : "Other",
        }));
      }
    }
  }

  private endWithFailure(open: OpenAnswer): void {
    if (this.open !== open || open.ended) return;
    this.finish(open, (m) => ({ ...m, content: failedCallMessage, errorKind: "Other" }));
  }

  private finish(open: OpenAnswer, update?: (m: ChatMessage) => ChatMessage | null): void {
    this.takeIn(open);
    open.ended = true;
    this.open = null;
    open.channel.close();
    const messages = update ? replaceMessage(this.state.messages, open.answerId, update) : this.state.messages;
    this.set({ messages, isGenerating: false });
  }

  private findAnswer(open: OpenAnswer): ChatMessage | undefined {
    return this.state.messages.find((message) => message.id === open.answerId);
  }

  /** The pieces that arrived since the last time, into the answer and the state. */
  private takeIn(open: OpenAnswer): void {
    const { newAnswer, newReasoning } = open;
    if (newAnswer.length === 0 && newReasoning.length === 0) return;
    const update: Partial<ChatMessage> = {};
    if (newAnswer.length > 0) update.content = open.answer = appended(open.answer, newAnswer);
    if (newReasoning.length > 0) update.thinkingContent = open.reasoning = appended(open.reasoning, newReasoning);
    newAnswer.length = 0;
    newReasoning.length = 0;
    this.state = { ...this.state, messages: replaceMessage(this.state.messages, open.answerId, (m) => ({ ...m, ...update })) };
  }

  // Pieces of text wake the views at most once a frame, and never sooner than 30 ms or twice the
  // last render took, so a long answer keeps its renders a small share of the time however fast
  // the pieces come (WebKit paints late when every frame renders). The state takes them in then,
  // or sooner when the transcript is read.
  private wakeViewsSoon(): void {
    if (this.pendingFlush) return;
    const flush = () => this.notify();
    const wait = Math.min(Math.max(minRenderGapMs, 2 * this.lastRenderMs), maxRenderWaitMs);
    const pending = { frame: 0, timer: undefined as ReturnType<typeof setTimeout> | undefined };
    // A hidden window gets no animation frames; the second timer keeps the text moving then.
    pending.timer = setTimeout(() => {
      pending.frame = requestAnimationFrame(flush);
      pending.timer = setTimeout(flush, 100);
    }, wait);
    this.pendingFlush = pending;
  }

  private set(state: ChatStreamState): void {
    this.state = state;
    this.notify();
  }

  private notify(): void {
    if (this.open) this.takeIn(this.open);
    if (this.pendingFlush) {
      cancelAnimationFrame(this.pendingFlush.frame);
      clearTimeout(this.pendingFlush.timer);
      this.pendingFlush = null;
    }
    this.summary = summaryOf(this.state, this.summary);
    const started = performance.now();
    for (const listener of this.listeners) listener();
    // React renders a store change in a microtask queued by the listener; this one runs after it.
    queueMicrotask(() => (this.lastRenderMs = performance.now() - started));
  }
}
