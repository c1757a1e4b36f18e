// The composer's submit pipeline driven through the real slash commands: which step a query
// reaches and what it sends.
import { describe, expect, it } from "vitest";
import type { AttachedImage } from "../../../src/composer/attachments";
import { submitQuery, type SubmitShell } from "../../../src/composer/submit";
import type { CaptureTicket } from "../../../src/commands/submitContext";
import { expandPromptTemplate } from "../../../src/commands/promptTemplates";

interface Setup {
  quote?: string | null;
  key?: boolean;
  attachments?: AttachedImage[];
}

function submit(query: string, { quote = null, key = true, attachments = [] }: Setup = {}) {
  const log: unknown[][] = [];
  const shell: SubmitShell = {
    query,
    isGenerating: false,
    quotedSelection: quote,
    apiKeyPresent: key,
    attachments: () => attachments,
    setErrorNotice: (t) => t !== null && log.push(["error", t]),
    setSuccessNotice: (t) => t !== null && log.push(["success", t]),
    setTheme: (t) => log.push(["theme", t]),
    setApiKeyPresent: () => {},
    setQuery: () => {},
    setQuotedSelection: () => {},
    resetTextBoxHeight: () => {},
    clearComposer: () => {},
    clearAttachments: () => {},
    beginCapture: (q) => {
      log.push(["capture", q]);
      return { abandoned: true, close: () => {}, restore: () => {} } as CaptureTicket;
    },
    ask: (...args) => log.push(["ask", ...args]),
    park: (s) => log.push(["park", s]),
  };
  submitQuery(shell);
  return log;
}

const themeUsage = "Usage: /ui tinted liquid | brouw | dark blue | black";

describe("submitting through the slash commands", () => {
  it.each([
    ["a theme by name", "/ui Dark  Blue", {}, [["theme", "dark-blue"], ["success", "UI theme set to dark-blue"]]],
    ["a picker alias alone is not a theme", "/ui blue", {}, [["error", themeUsage]]],
    ["/ui wins over /key, even without a key", "/key /ui black", { key: false }, [["theme", "black"], ["success", "UI theme set to black"]]],
    ["/key alone shows its usage", "/key", {}, [["error", "Usage: /key <key-suffix>"]]],
    ["no key stops a request", "hello", { key: false }, [["error", "API key Required. Use /key to Unlock Plenx"]]],
    ["a template with nothing to work on stops silently", "/tldr", {}, []],
    ["/think alone stops silently", "/think", {}, []],
    ["/think with a blank quote stops silently", "/think", { quote: " \n " }, []],
    ["/think with a quote goes out with its token", "/think", { quote: "q" }, [["ask", "/think", "q", undefined, true, undefined]]],
    ["a plain request keeps its tokens", "/think why?", {}, [["ask", "/think why?", undefined, undefined, true, undefined]]],
    ["/screen alone captures", "/screen", {}, [["capture", "/screen"]]],
    ["/screen skips templates", "/tldr /screen x", {}, [["capture", "/tldr /screen x"]]],
  ])("%s", (_name, query, setup, log) => {
    expect(submit(query, setup)).toEqual(log);
  });

  it("expands the first template found and shows the whole query", () => {
    expect(submit("/think /bullets /tldr focus", { quote: " q " })).toEqual([
      ["ask", "/think /bullets /tldr focus", " q ", undefined, true, expandPromptTemplate("/bullets", "focus", " q ")],
    ]);
  });

  it("expands /translate with its language and the quote as input", () => {
    const [entry] = submit("/translate fr hello world", { quote: "Bonjour" });
    expect(String(entry.at(-1))).toContain("Target language: fr\n\nText: Bonjour\n\n[Additional instruction]: hello world");
  });

  it("stops silently when only control characters were quoted", () => {
    expect(submit("/tldr", { quote: "\u0001" })).toEqual([]);
  });
});
