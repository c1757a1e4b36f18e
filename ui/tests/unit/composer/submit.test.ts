import { describe, expect, it, vi } from "vitest";
import { Monitor } from "lucide-react";
import { submitQuery, type SubmitShell } from "../../../src/composer/submit";
import type { AttachedImage } from "../../../src/composer/attachments";
import type { SlashCommand, SlashTrigger } from "../../../src/commands/slashCommands";

const runTheme = vi.fn();
const runKey = vi.fn();
const runScreen = vi.fn();

// Enough of a slash-command table to see the pipeline's order.
const record = (trigger: SlashTrigger, does: Pick<SlashCommand, "action"> | Pick<SlashCommand, "promptTemplate">) =>
  ({ trigger, label: trigger, description: "", icon: Monitor, ...does }) as SlashCommand;
const commands: SlashCommand[] = [
  record("/ui", { action: { kind: "command", run: runTheme } }),
  record("/key", { action: { kind: "command", run: runKey } }),
  record("/screen", { action: { kind: "capture", run: runScreen } }),
  record("/think", { action: { kind: "think" } }),
  record("/tldr", { promptTemplate: "TLDR[$INPUT]" }),
];

function shell(overrides: Partial<SubmitShell> & { list?: AttachedImage[] } = {}) {
  const { list = [], ...rest } = overrides;
  return {
    query: "",
    isGenerating: false,
    quotedSelection: null,
    apiKeyPresent: true,
    attachments: () => list,
    setErrorNotice: vi.fn(),
    setSuccessNotice: vi.fn(),
    setTheme: vi.fn(),
    setApiKeyPresent: vi.fn(),
    setQuery: vi.fn(),
    setQuotedSelection: vi.fn(),
    resetTextBoxHeight: vi.fn(),
    clearComposer: vi.fn(),
    clearAttachments: vi.fn(),
    beginCapture: vi.fn(),
    ask: vi.fn(),
    park: vi.fn(),
    ...rest,
  } satisfies SubmitShell;
}

const saved = (path: string): AttachedImage => ({ id: path, blobUrl: `blob:${path}`, filePath: path });
const saving: AttachedImage = { id: "s", blobUrl: "blob:s", filePath: null };

describe("submitQuery", () => {
  it.each([
    ["an empty query with nothing attached", { query: "   " }],
    ["a request while generating", { query: "hi", isGenerating: true }],
  ])("stops at once for %s", (_name, state) => {
    const s = shell(state);
    submitQuery(s, commands);
    expect(s.setErrorNotice).not.toHaveBeenCalled();
    expect(s.ask).not.toHaveBeenCalled();
  });

  it("sends a plain request with the cleaned quote and the saved paths, then clears the composer", () => {
    const s = shell({ query: "  what is this?  ", quotedSelection: "ab\u0000c", list: [saved("/i/1.jpg")] });
    submitQuery(s, commands);
    expect(s.setErrorNotice).toHaveBeenCalledWith(null);
    expect(s.setSuccessNotice).toHaveBeenCalledWith(null);
    expect(s.ask).toHaveBeenCalledWith("what is this?", "abc", ["/i/1.jpg"], undefined, undefined);
    expect(s.clearComposer).toHaveBeenCalled();
    expect(s.clearAttachments).toHaveBeenCalled();
  });

  it("without a key shows the notice and keeps the query, but /ui and /key still run", () => {
    const s = shell({ query: "hello", apiKeyPresent: false });
    submitQuery(s, commands);
    expect(s.setErrorNotice).toHaveBeenLastCalledWith("API key Required. Use /key to Unlock Plenx");
    expect(s.ask).not.toHaveBeenCalled();
    expect(s.setQuery).not.toHaveBeenCalled();

    const theme = shell({ query: "/ui dark blue /key x", apiKeyPresent: false });
    submitQuery(theme, commands);
    expect(runTheme).toHaveBeenCalledWith("dark blue x", theme);
    expect(runKey).not.toHaveBeenCalled();

    const key = shell({ query: "/key abc", apiKeyPresent: false });
    submitQuery(key, commands);
    expect(runKey).toHaveBeenCalledWith("abc", key);
  });

  it.each([
    ["/think alone without a quote", { query: "/think" }, false],
    ["/tldr alone without a quote", { query: "/tldr" }, false],
    ["/tldr alone with a blank quote", { query: "/tldr", quotedSelection: "  " }, false],
    ["/think with a quote", { query: "/think", quotedSelection: "text" }, true],
    ["/think with an image", { query: "/think", list: [saved("/a.jpg")] }, true],
  ])("an empty stripped message: %s", (_name, state, sent) => {
    const s = shell(state);
    submitQuery(s, commands);
    expect(s.ask).toHaveBeenCalledTimes(sent ? 1 : 0);
    expect(s.setQuery).not.toHaveBeenCalled();
  });

  it("shows and sends the whole query with its tokens, think as true", () => {
    const s = shell({ query: "/think why is the sky blue" });
    submitQuery(s, commands);
    expect(s.ask).toHaveBeenCalledWith("/think why is the sky blue", undefined, undefined, true, undefined);
  });

  it("a template request sends the expanded prompt", () => {
    const s = shell({ query: "/tldr briefly", quotedSelection: "long text" });
    submitQuery(s, commands);
    expect(s.ask).toHaveBeenCalledWith("/tldr briefly", "long text", undefined, undefined, "TLDR[long text\n\n[Additional instruction]: briefly]");
  });

  it("/screen goes to the screen submission without templates", () => {
    const s = shell({ query: "/screen /tldr /think look" });
    submitQuery(s, commands);
    expect(runScreen).toHaveBeenCalledWith("/screen /tldr /think look", true, s);
    expect(s.ask).not.toHaveBeenCalled();
  });

  it.each([
    ["a plain request", "look at this", undefined],
    ["a template request", "/tldr now", "TLDR[q\n\n[Additional instruction]: now]"],
  ])("parks %s while an image still saves", (_name, query, prompt) => {
    const s = shell({ query, quotedSelection: "q", list: [saved("/a.jpg"), saving] });
    submitQuery(s, commands);
    expect(s.ask).not.toHaveBeenCalled();
    expect(s.park).toHaveBeenCalledWith({ query, context: "q", think: false, promptOverride: prompt });
  });
});
