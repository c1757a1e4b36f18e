import { describe, expect, it, vi } from "vitest";
import type { AttachedImage } from "../../../src/composer/attachments";
import { keyArgument, runKeyCommand, runScreenSubmission, runThemeCommand } from "../../../src/commands/slashActions";
import type { CaptureTicket, SubmitContext } from "../../../src/commands/submitContext";
import { FakeInvoke, flush } from "../host/fakeInvoke";

/** A submit context that records what the actions do to the composer. */
function context(quotedSelection: string | null = null, attachments: AttachedImage[] = []) {
  const log: unknown[][] = [];
  const ticket = { abandoned: false, close: vi.fn(), restore: vi.fn() };
  const ctx: SubmitContext = {
    quotedSelection,
    apiKeyPresent: true,
    attachments: () => attachments,
    setErrorNotice: (t) => log.push(["error", t]),
    setSuccessNotice: (t) => log.push(["success", t]),
    setTheme: (t) => log.push(["theme", t]),
    setApiKeyPresent: (p) => log.push(["key present", p]),
    setQuery: (t) => log.push(["query", t]),
    setQuotedSelection: (t) => log.push(["quote", t]),
    resetTextBoxHeight: () => log.push(["height"]),
    clearComposer: () => log.push(["clear"]),
    clearAttachments: () => log.push(["clear attachments"]),
    beginCapture: (query, quote, message) => {
      log.push(["begin", query, quote, message.content, message.quotedText, message.imagePaths]);
      return ticket as CaptureTicket;
    },
    ask: (...args) => log.push(["ask", ...args]),
  };
  return { ctx, log, ticket };
}

describe("runThemeCommand", () => {
  it("sets, stores and announces the theme, then clears the composer", () => {
    const { ctx, log } = context();
    runThemeCommand("Dark  BLUE", ctx);
    expect(log).toEqual([["error", null], ["theme", "dark-blue"], ["success", "UI theme set to dark-blue"], ["clear"]]);
  });

  it("shows the usage and keeps the query for an unknown name", () => {
    const { ctx, log } = context();
    runThemeCommand("blue", ctx);
    expect(log).toEqual([["error", "Usage: /ui tinted liquid | brouw | dark blue | black"]]);
  });
});

describe("runKeyCommand", () => {
  it("sends the prefixed key, clears at once and shows the answer", async () => {
    const fake = new FakeInvoke().on("set_openrouter_api_key", () => "OpenRouter API key saved to .env for Idrevan Plenx");
    const { ctx, log } = context();
    runKeyCommand(" abc ", ctx, fake.invoke);
    expect(fake.calls).toEqual([{ cmd: "set_openrouter_api_key", args: { apiKey: "sk-or-v1-abc" } }]);
    expect(log).toEqual([["clear"]]);
    await flush();
    expect(log.slice(1)).toEqual([
      ["error", null],
      ["success", "OpenRouter API key saved to .env for Idrevan Plenx"],
      ["key present", true],
    ]);
  });

  it("shows the command's error as it comes", async () => {
    const fake = new FakeInvoke().on("set_openrouter_api_key", () => {
      throw "failed to write .env file: Permission denied";
    });
    const { ctx, log } = context();
    runKeyCommand("abc", ctx, fake.invoke);
    await flush();
    expect(log).toEqual([["clear"], ["error", "failed to write .env file: Permission denied"]]);
  });

  it("shows the usage for an empty key and sends nothing", () => {
    const fake = new FakeInvoke();
    const { ctx, log } = context();
    runKeyCommand("  ", ctx, fake.invoke);
    expect(log).toEqual([["error", "Usage: /key <key-suffix>"]]);
    expect(fake.calls).toEqual([]);
  });
});

describe("runScreenSubmission", () => {
  const saved: AttachedImage = { id: "1", blobUrl: "blob:one", filePath: "C:\\images\\one.jpg" };
  const saving: AttachedImage = { id: "2", blobUrl: "blob:two", filePath: null };

  it("parks the request, then asks with the saved images and the capture", async () => {
    const fake = new FakeInvoke().on("capture_full_screen_command", () => "C:\\images\\cap.jpg");
    const { ctx, log, ticket } = context("\u0007quoted", [saved, saving]);
    await runScreenSubmission("/screen what is this", true, ctx, fake.invoke);
    expect(log).toEqual([
      ["begin", "/screen what is this", "quoted", "/screen what is this", "quoted", ["C:\\images\\one.jpg", "blob:two", "blob:screen-capture-loading"]],
      ["error", null],
      ["ask", "/screen what is this", "quoted", ["C:\\images\\one.jpg", "C:\\images\\cap.jpg"], true],
      ["clear attachments"],
    ]);
    expect(ticket.close).toHaveBeenCalledOnce();
  });

  it("puts the query back and shows the error when the capture fails", async () => {
    const fake = new FakeInvoke().on("capture_full_screen_command", () => {
      throw "Screen capture failed\nxwd not found";
    });
    const { ctx, log, ticket } = context();
    await runScreenSubmission("/screen", false, ctx, fake.invoke);
    expect(ticket.restore).toHaveBeenCalledOnce();
    expect(log.at(-1)).toEqual(["error", "Screen capture failed\nxwd not found"]);
  });

  it.each([
    ["succeeds", () => "C:\\images\\cap.jpg"],
    [
      "fails",
      () => {
        throw "failed";
      },
    ],
  ])("sends nothing and touches nothing when abandoned and the capture then %s", async (_name, answer) => {
    const fake = new FakeInvoke().on("capture_full_screen_command", answer).hold("capture_full_screen_command");
    const { ctx, log, ticket } = context();
    const running = runScreenSubmission("/screen", false, ctx, fake.invoke);
    ticket.abandoned = true;
    fake.release("capture_full_screen_command");
    await running;
    expect(log.map((entry) => entry[0])).toEqual(["begin"]);
    expect(ticket.close).not.toHaveBeenCalled();
    expect(ticket.restore).not.toHaveBeenCalled();
  });
});

describe("keyArgument", () => {
  it.each([
    ["abc", "sk-or-v1-abc"],
    ["sk-or-v1-abc", "sk-or-v1-abc"],
    ["SK-OR-V1-abc", "sk-or-v1-SK-OR-V1-abc"],
  ])("%s", (typed, sent) => {
    expect(keyArgument(typed)).toBe(sent);
  });
});
