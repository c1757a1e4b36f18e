import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeHost } from "../../support/fake-bridge.js";
import { ChatStream, appended, failedCallMessage } from "../../../src/chat/ChatStream";
import type { StreamChunk } from "../../../src/chat/types";

let host: FakeHost;
let finishAsk: Array<(outcome?: { reject?: string }) => void>;

beforeEach(() => {
  host = installFakeBridge();
  finishAsk = [];
  // ask_ollama answers only when the test says so, as the host does after the last chunk.
  host.handle(
    "ask_ollama",
    () =>
      new Promise((resolve, reject) => {
        finishAsk.push((outcome) => (outcome?.reject ? reject(outcome.reject) : resolve(null)));
      }),
  );
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function send(chunks: StreamChunk[], call = host.lastCall("ask_ollama")) {
  for (const chunk of chunks) host.send(call?.args.onEvent, chunk);
}

function started(text = "question", ...rest: Parameters<ChatStream["ask"]> extends [string, ...infer R] ? R : never) {
  const stream = new ChatStream();
  const turns = vi.fn();
  stream.onTurnComplete = turns;
  stream.ask(text, ...rest);
  return { stream, turns };
}

const answer = (stream: ChatStream) => stream.messages[stream.messages.length - 1];

describe("ask", () => {
  it("sends think as a boolean and absent quote and images as null", async () => {
    started("hi");
    await flush();
    const { args } = host.lastCall("ask_ollama")!;
    expect(args).toEqual({ message: "hi", quotedText: null, imagePaths: null, think: false, onEvent: { __channel: expect.any(Number) } });
  });

  it("sends the prompt override as the message but shows the typed text", async () => {
    const { stream } = started("/tldr", "the quote", ["/p/a.jpg"], true, "Summarize: the quote");
    await flush();
    const { args } = host.lastCall("ask_ollama")!;
    expect(args).toMatchObject({ message: "Summarize: the quote", quotedText: "the quote", imagePaths: ["/p/a.jpg"], think: true });
    expect(stream.messages[0]).toMatchObject({ role: "user", content: "/tldr", quotedText: "the quote", imagePaths: ["/p/a.jpg"] });
  });

  it.each([
    ["a blank text without images", "  ", undefined],
    ["an empty image list counts as none", "", []],
  ])("does nothing for %s", async (_name, text, paths) => {
    const stream = new ChatStream();
    stream.ask(text, undefined, paths);
    await flush();
    expect(stream.messages).toEqual([]);
    expect(host.callsOf("ask_ollama")).toHaveLength(0);
  });

  it("does nothing while an answer is being generated", async () => {
    const { stream } = started("one");
    stream.ask("two");
    await flush();
    expect(host.callsOf("ask_ollama")).toHaveLength(1);
    expect(stream.messages).toHaveLength(2);
  });
});

describe("appended", () => {
  const long = (c: string) => c.repeat(1024);
  it.each([
    ["no pieces", "text", []],
    ["short pieces only", "", ["a", "b", "c"]],
    ["one long piece", "x", [long("l")]],
    ["long pieces between runs of short ones", "x", ["a", "b", long("l"), "c", long("m"), long("n"), "d", "e"]],
    ["a piece one short of long", "", [long("s").slice(1), "t"]],
  ])("is the text followed by the pieces, in order: %s", (_name, text, pieces) => {
    expect(appended(text, pieces)).toBe(text + pieces.join(""));
  });
});

describe("chunk folding", () => {
  it("accumulates reasoning and answer, and Done hands the finished turn over", async () => {
    const { stream, turns } = started("why?");
    send([
      { type: "ThinkingToken", data: "Let me " },
      { type: "ThinkingToken", data: "think." },
      { type: "Token", data: "Because " },
      { type: "Token", data: "\"so\"\n ünï" },
      { type: "Done" },
    ]);
    await flush();
    expect(answer(stream)).toMatchObject({ role: "assistant", content: "Because \"so\"\n ünï", thinkingContent: "Let me think." });
    expect(stream.isGenerating).toBe(false);
    expect(turns).toHaveBeenCalledTimes(1);
    const [user, assistant] = turns.mock.calls[0];
    expect(user).toMatchObject({ role: "user", content: "why?" });
    expect(assistant).toMatchObject({ id: answer(stream).id, content: "Because \"so\"\n ünï", thinkingContent: "Let me think." });
  });

  it("a flood of pieces between two renders changes the state and wakes the views once", async () => {
    const { stream } = started();
    const woken = vi.fn();
    stream.subscribe(woken);
    const before = stream.getSnapshot();
    const pieces = Array.from({ length: 5000 }, (_, i) => String.fromCharCode(97 + (i % 26)));
    send(pieces.flatMap((data) => [{ type: "Token", data } as const, { type: "ThinkingToken", data } as const]));
    expect(stream.getSnapshot()).toBe(before);
    await new Promise((resolve) => setTimeout(resolve, 150));
    expect(woken).toHaveBeenCalledTimes(1);
    expect(answer(stream)).toMatchObject({ content: pieces.join(""), thinkingContent: pieces.join("") });
    send([{ type: "Token", data: "!" }]);
    expect(answer(stream).content).toBe(pieces.join("") + "!");
  });

  it("Done without reasoning hands over no thinkingContent", async () => {
    const { turns } = started();
    send([{ type: "Token", data: "x" }, { type: "Done" }]);
    await flush();
    expect(turns.mock.calls[0][1]).not.toHaveProperty("thinkingContent");
  });

  it.each([
    ["before anything arrived removes the empty answer", [], 1, undefined],
    ["after reasoning only keeps the answer with its reasoning", [{ type: "ThinkingToken", data: "hm" }], 2, { content: "", thinkingContent: "hm" }],
    ["after some text keeps it", [{ type: "Token", data: "par" }], 2, { content: "par" }],
  ] as const)("Cancelled %s", async (_name, before, count, kept) => {
    const { stream, turns } = started();
    send([...before, { type: "Cancelled" }]);
    await flush();
    expect(stream.messages).toHaveLength(count);
    if (kept) expect(answer(stream)).toMatchObject(kept);
    expect(stream.isGenerating).toBe(false);
    expect(turns).not.toHaveBeenCalled();
  });

  it("Error replaces whatever streamed with its message and kind", async () => {
    const { stream, turns } = started();
    send([
      { type: "Token", data: "partial" },
      { type: "Error", data: { kind: "ModelNotFound", message: "Model not found\nRun: ollama pull m in a terminal" } },
    ]);
    await flush();
    expect(answer(stream)).toMatchObject({ content: "Model not found\nRun: ollama pull m in a terminal", errorKind: "ModelNotFound" });
    expect(stream.isGenerating).toBe(false);
    expect(turns).not.toHaveBeenCalled();
  });

  it("a rejected call ends as the generic error answer", async () => {
    const { stream } = started();
    finishAsk[0]({ reject: "Failed to read image: /x.jpg" });
    await flush();
    expect(answer(stream)).toMatchObject({ content: failedCallMessage, errorKind: "Other" });
    expect(stream.isGenerating).toBe(false);
  });

  it("a call that resolves without an ending chunk ends like a failed call", async () => {
    const { stream } = started();
    send([{ type: "Token", data: "cut short" }]);
    finishAsk[0]();
    await flush();
    expect(answer(stream)).toMatchObject({ content: failedCallMessage, errorKind: "Other" });
    expect(stream.isGenerating).toBe(false);
  });

  it("a call that resolves after Done changes nothing", async () => {
    const { stream } = started();
    send([{ type: "Token", data: "fine" }, { type: "Done" }]);
    finishAsk[0]();
    await flush();
    expect(answer(stream)).toMatchObject({ content: "fine" });
    expect(answer(stream)).not.toHaveProperty("errorKind");
  });
});

describe("an answer replaced by reset or load", () => {
  it.each(["reset", "loadMessages"] as const)("after %s its late chunks touch neither the newer answer nor its busy state", async (how) => {
    const { stream, turns } = started("old");
    const oldCall = host.lastCall("ask_ollama");
    if (how === "reset") stream.reset();
    else stream.loadMessages([{ id: "m1", role: "user", content: "stored" }]);
    await flush();
    expect(host.callsOf("cancel_generation")).toHaveLength(1);
    stream.ask("new");
    send([{ type: "Token", data: "new text" }]);
    send([{ type: "Token", data: "old text" }, { type: "Done" }], oldCall);
    finishAsk[0]();
    await flush();
    expect(stream.isGenerating).toBe(true);
    expect(answer(stream)).toMatchObject({ content: "new text" });
    expect(stream.messages.some((m) => m.content.includes("old"))).toBe(false);
    expect(turns).not.toHaveBeenCalled();
  });

  it("reset clears the transcript and calls reset_conversation", async () => {
    const { stream } = started();
    send([{ type: "Done" }]);
    stream.reset();
    await flush();
    expect(stream.messages).toEqual([]);
    expect(host.callsOf("reset_conversation")).toHaveLength(1);
    expect(host.callsOf("cancel_generation")).toHaveLength(0);
  });
});

describe("cancel", () => {
  it("calls cancel_generation only while generating and changes no state itself", async () => {
    const stream = new ChatStream();
    await stream.cancel();
    expect(host.callsOf("cancel_generation")).toHaveLength(0);
    stream.ask("q");
    await stream.cancel();
    expect(host.callsOf("cancel_generation")).toHaveLength(1);
    expect(stream.isGenerating).toBe(true);
  });
});

describe("summary", () => {
  it("stays the same object while pieces arrive and changes when the answer ends or the transcript goes", async () => {
    const { stream } = started();
    const asking = stream.getSummary();
    expect(asking).toEqual({ hasMessages: true, hasAnswer: true, isGenerating: true });
    send([{ type: "Token", data: "a" }, { type: "ThinkingToken", data: "b" }]);
    await new Promise((resolve) => setTimeout(resolve, 150));
    expect(answer(stream).content).toBe("a");
    expect(stream.getSummary()).toBe(asking);
    send([{ type: "Done" }]);
    await flush();
    expect(stream.getSummary()).toEqual({ hasMessages: true, hasAnswer: true, isGenerating: false });
    stream.reset();
    expect(stream.getSummary()).toEqual({ hasMessages: false, hasAnswer: false, isGenerating: false });
  });
});
