import { describe, expect, it, vi } from "vitest";
import { render, waitFor } from "@testing-library/react";
import { MarkdownView } from "../../../../src/views/markdown/MarkdownView";
import { buildTree } from "../../../../src/views/markdown/markdownPipeline";

// A worker that builds nothing until the gate opens, as one does that a burst has left behind.
const gate = vi.hoisted(() => ({ open: false, held: [] as (() => void)[] }));

vi.mock("../../../../src/views/markdown/markdownBuilder", async (original) => {
  const actual = await original<typeof import("../../../../src/views/markdown/markdownBuilder")>();
  return {
    ...actual,
    markdownWorkerAvailable: () => true,
    buildBlock: ({ text }: { text: string }) =>
      new Promise((resolve) => {
        const build = () => resolve(buildTree(text));
        if (gate.open) setTimeout(build, 0);
        else gate.held.push(build);
      }),
  };
});

const sections = (count: number) =>
  Array.from({ length: count }, (_, i) => `## Section ${i}\n\nWords of section ${i} with **bold** text.\n\n`).join("") +
  "The closing words.\n";

describe("MarkdownView receiving a burst while it streams", () => {
  it("shows the blocks the worker is behind on as plain text, runs of them as one piece, and builds them all", async () => {
    // Plain text lies far below the screen until the reader scrolls to it.
    let far = true;
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const top = far && this.hasAttribute("data-markdown-waiting") ? 10_000 : 0;
      return { top, bottom: top + 10, left: 0, right: 0, width: 0, height: 10, x: 0, y: top } as DOMRect;
    });
    const text = sections(60);
    const { container, rerender } = render(<MarkdownView text="Hello" streaming />);
    rerender(<MarkdownView text={text} streaming />);
    const view = container.querySelector(".markdown-view")!;
    const waiting = () => [...view.querySelectorAll("[data-markdown-waiting]")].map((element) => element.textContent ?? "");

    await waitFor(() => expect(waiting().length).toBeGreaterThan(0));
    // Every deferred block's text is there, as written; whole runs of them as one piece.
    expect(waiting().join("")).toContain("## Section 1\n\nWords of section 1 with **bold** text.");
    expect(waiting().some((piece) => piece.includes("## Section 20\n") && piece.includes("## Section 21\n"))).toBe(true);
    // The burst's last blocks wait to show until built.
    expect(view.textContent).not.toContain("The closing words.");

    gate.open = true;
    gate.held.splice(0).forEach((build) => build());
    await waitFor(() => expect(view.lastElementChild?.textContent).toBe("The closing words."));
    expect(waiting().join("")).toContain("## Section 30");

    far = false;
    window.dispatchEvent(new Event("scroll"));
    await waitFor(() => expect(waiting()).toHaveLength(0), { timeout: 15_000 });
    expect(view.querySelectorAll("h2")).toHaveLength(60);
    expect(view.textContent).not.toContain("**");
  }, 20_000);
});
