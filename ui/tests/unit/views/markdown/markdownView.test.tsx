import { describe, expect, it, vi } from "vitest";
import { render, waitFor } from "@testing-library/react";
import { Streamdown } from "streamdown";
import { MarkdownView } from "../../../../src/views/markdown/MarkdownView";
import { tokensFor } from "../../../../src/views/markdown/CodeBlock";

vi.mock("../../../../src/views/markdown/markdownPipeline", async (original) => {
  const actual = await original<typeof import("../../../../src/views/markdown/markdownPipeline")>();
  return {
    ...actual,
    buildTree: (text: string) => {
      if (text.includes("BREAKS THE PIPELINE")) throw new RangeError("Maximum call stack size exceeded");
      return actual.buildTree(text);
    },
  };
});

const sections = (count: number) =>
  Array.from(
    { length: count },
    (_, i) => `## Section ${i}\n\nWords of section ${i} with **bold** text.\n\n- one\n- two\n\n| a | b |\n|---|---|\n| ${i} | x |\n\n`,
  ).join("") + "The closing words.\n";

function codeBlockShape(root: ParentNode): string {
  const block = root.querySelector('[data-streamdown="code-block"]')!.cloneNode(true) as Element;
  for (const element of [block, ...block.querySelectorAll("*")]) element.removeAttribute("style");
  return block.outerHTML;
}

describe("MarkdownView", () => {
  it("draws a code block as streamdown does", () => {
    const text = "```ts\nconst a = 1;\n\nconst b = 2;\n```\n";
    const controls = { code: { copy: true, download: false }, table: false, mermaid: false, image: false } as const;
    const theirs = render(
      <Streamdown mode="static" controls={controls} lineNumbers={false}>
        {text}
      </Streamdown>,
    );
    const ours = render(<MarkdownView text={text} />);
    expect(codeBlockShape(ours.container)).toBe(codeBlockShape(theirs.container));
  });

  it("opens a long answer as plain text first and builds all of it", async () => {
    const text = sections(60);
    const { container } = render(<MarkdownView text={text} />);
    const view = container.querySelector(".markdown-view")!;
    expect(view.textContent).toContain("The closing words.");
    expect(view.querySelectorAll("[data-markdown-waiting]").length).toBeGreaterThan(0);
    await waitFor(() => expect(view.querySelectorAll("[data-markdown-waiting]")).toHaveLength(0), { timeout: 25_000 });
    expect(view.querySelectorAll("h2")).toHaveLength(60);
    expect(view.querySelectorAll("table")).toHaveLength(60);
    expect(view.lastElementChild?.textContent).toBe("The closing words.");
  }, 30_000);

  it.each([
    { name: "a list nested 1,500 deep", text: Array.from({ length: 1500 }, (_, i) => `${"  ".repeat(i)}- level ${i}`).join("\n") },
    { name: "a 300 KB paragraph", text: "word ".repeat(60_000) },
    { name: "a block whose building fails", text: "This one BREAKS THE PIPELINE." },
  ])("draws $name as plain text holding all of it", async ({ text }) => {
    const { container } = render(<MarkdownView text={"Before.\n\n" + text + "\n\nAfter.\n"} />);
    const plain = container.querySelector("pre[data-plain-text]")!;
    expect(plain).not.toBeNull();
    await waitFor(() => expect(plain.textContent).toBe(text + "\n\n"), { timeout: 15_000 });
    expect(container.querySelector(".markdown-view p")?.textContent).toBe("Before.");
  }, 20_000);

  it.each([
    { name: "a paragraph", first: "The first paragraph.\n\n", selector: "p" },
    { name: "a code block", first: "```ts\nconst a = 1;\n```\n\n", selector: '[data-streamdown="code-block"]' },
  ])("keeps the elements of $name when the answer moves on to the next block", async ({ first, selector }) => {
    const { container, rerender } = render(<MarkdownView text={first} streaming />);
    await waitFor(() => expect(container.querySelector(selector)).not.toBeNull());
    const drawn = container.querySelector(selector);
    rerender(<MarkdownView text={first + "The next"} streaming />);
    await waitFor(() => expect(container.querySelector(".markdown-view")?.textContent).toContain("The next"));
    expect(container.querySelector(selector)).toBe(drawn);
  });

  it.each([
    { name: "a code block the answer streams into", text: "Before.\n\n```ts\nconst a = 1;\n", whileStreaming: true },
    { name: "a code block the answer has moved past", text: "```ts\nconst a = 1;\n```\n\nAfter.", whileStreaming: false },
  ])("$name: its copy control is disabled while the answer streams: $whileStreaming; enabled once it has ended", async ({ text, whileStreaming }) => {
    const { container, rerender } = render(<MarkdownView text={text} streaming />);
    const copy = () => container.querySelector<HTMLButtonElement>('[data-streamdown="code-block-copy-button"]');
    await waitFor(() => expect(copy()?.disabled).toBe(whileStreaming));
    rerender(<MarkdownView text={text} />);
    await waitFor(() => expect(copy()?.disabled).toBe(false));
  });
});

describe("tokensFor", () => {
  const tokens = [{ content: "const " }, { content: "a", color: "#fff" }];
  it.each([
    { name: "the same line keeps its tokens", line: "const a", expected: tokens },
    { name: "a line that grew since is plain", line: "const ab", expected: null },
    { name: "no tokens yet is plain", line: "const a", given: null, expected: null },
  ])("$name", ({ line, given, expected }) => {
    expect(tokensFor(line, given === null ? undefined : tokens)).toEqual(expected);
  });
});
