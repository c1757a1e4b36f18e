import { describe, expect, it } from "vitest";
import { fireEvent, render } from "@testing-library/react";
import { useRef } from "react";
import { entryOrigin, useEntryOrigin } from "../../../src/chat/bubbleEntry";

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));

describe("entryOrigin", () => {
  const view = { top: 1000, bottom: 1500 };
  it.each([
    ["a bubble inside the view grows about its middle", { top: 1100, bottom: 1200 }, "50% 50px"],
    ["a long answer seen at its end grows about the text on screen", { top: 0, bottom: 1500 }, "50% 1250px"],
    ["a long answer seen at its start", { top: 1200, bottom: 9000 }, "50% 150px"],
    ["a bubble taller than the view on both sides", { top: 0, bottom: 9000 }, "50% 1250px"],
    ["a bubble out of view keeps the middle", { top: 2000, bottom: 2100 }, "50% 50%"],
    ["a bubble just under the view", { top: 1500, bottom: 1600 }, "50% 50%"],
  ])("%s", (_name, bubble, origin) => {
    expect(entryOrigin(bubble, view)).toBe(origin);
  });
});

// A bubble laid out 4,000 px down a 10,000 px answer (offsets as laid out, before any transform).
function Transcript({ onEntered }: { onEntered: (entered: () => void) => void }) {
  const bubble = useRef<HTMLDivElement>(null);
  onEntered(useEntryOrigin(bubble));
  return (
    <div className="chat-list" data-testid="list">
      <div ref={bubble} data-testid="bubble" />
    </div>
  );
}

function geometry(element: HTMLElement, values: Record<string, number>) {
  for (const [name, value] of Object.entries(values))
    Object.defineProperty(element, name, { configurable: true, get: () => value });
}

describe("useEntryOrigin", () => {
  it("keeps the origin on the visible part while the transcript scrolls, and lets go at the end", async () => {
    const proto = HTMLElement.prototype;
    const saved = Object.getOwnPropertyDescriptors(proto);
    // Offsets are read from the first frame on: set them on every element before rendering.
    Object.defineProperty(proto, "offsetTop", {
      configurable: true,
      get(this: HTMLElement) {
        return this.dataset.testid === "bubble" ? 4000 : 0;
      },
    });
    Object.defineProperty(proto, "offsetHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.dataset.testid === "bubble" ? 10000 : 500;
      },
    });
    try {
      let entered = () => {};
      const view = render(<Transcript onEntered={(done) => (entered = done)} />);
      const list = view.getByTestId("list");
      const bubble = view.getByTestId("bubble");
      geometry(list, { clientHeight: 500, clientTop: 0 });
      // Not yet scrolled: the bubble starts below the view.
      await nextFrame();
      expect(bubble.style.transformOrigin).toBe("50% 50%");

      list.scrollTop = 13500;
      fireEvent.scroll(list);
      expect(bubble.style.transformOrigin).toBe("50% 9750px");

      entered();
      list.scrollTop = 4000;
      fireEvent.scroll(list);
      expect(bubble.style.transformOrigin).toBe("50% 9750px");
    } finally {
      Object.defineProperty(proto, "offsetTop", saved.offsetTop);
      Object.defineProperty(proto, "offsetHeight", saved.offsetHeight);
    }
  });
});
