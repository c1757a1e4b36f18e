import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render } from "@testing-library/react";
import { useRef } from "react";
import { useAutoFollow } from "../../../src/chat/autoFollow";
import type { ChatMessage } from "../../../src/chat/types";

// A scrolling list whose geometry the test sets: 1000 px of content in a 200 px window.
function List({ messages, busy }: { messages: ChatMessage[]; busy: boolean }) {
  const list = useRef<HTMLDivElement>(null);
  const { onWheel } = useAutoFollow(list, messages, busy);
  return <div data-testid="list" ref={list} onWheel={onWheel} />;
}

const user = (id: string): ChatMessage => ({ id, role: "user", content: id });
const assistant = (id: string, content: string): ChatMessage => ({ id, role: "assistant", content });

let frames: FrameRequestCallback[];
beforeEach(() => {
  frames = [];
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((fn) => frames.push(fn));
  vi.spyOn(window, "cancelAnimationFrame").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const runFrames = () =>
  act(() => {
    const pending = frames.splice(0);
    pending.forEach((fn) => fn(0));
  });

function setup(messages: ChatMessage[]) {
  const view = render(<List messages={messages} busy={true} />);
  const element = view.getByTestId("list");
  Object.defineProperty(element, "scrollHeight", { configurable: true, get: () => 1000 });
  Object.defineProperty(element, "clientHeight", { configurable: true, get: () => 200 });
  element.scrollTop = 0;
  runFrames();
  return { ...view, element };
}

// Size changes the test reports itself: each callback stands for a ResizeObserver's.
function stubResizeObserver(): Array<() => void> {
  const resized: Array<() => void> = [];
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(callback: () => void) {
        resized.push(callback);
      }
      observe() {}
      disconnect() {}
    },
  );
  return resized;
}

describe("auto-follow", () => {
  it("scrolls to the bottom on every change while following", () => {
    const { element, rerender } = setup([user("u1"), assistant("a1", "")]);
    expect(element.scrollTop).toBe(1000);
    element.scrollTop = 0;
    rerender(<List messages={[user("u1"), assistant("a1", "more")]} busy={true} />);
    runFrames();
    expect(element.scrollTop).toBe(1000);
  });

  it("stops after a wheel up, and resumes on a wheel down within 60 px of the bottom only", () => {
    const { element, rerender } = setup([user("u1"), assistant("a1", "")]);
    fireEvent.wheel(element, { deltaY: -50 });
    element.scrollTop = 300;
    rerender(<List messages={[user("u1"), assistant("a1", "x")]} busy={true} />);
    runFrames();
    expect(element.scrollTop).toBe(300);

    element.scrollTop = 700; // 100 px from the bottom: still off
    fireEvent.wheel(element, { deltaY: 40 });
    runFrames();
    rerender(<List messages={[user("u1"), assistant("a1", "xy")]} busy={true} />);
    runFrames();
    expect(element.scrollTop).toBe(700);

    element.scrollTop = 750; // 50 px from the bottom: on again
    fireEvent.wheel(element, { deltaY: 40 });
    runFrames();
    rerender(<List messages={[user("u1"), assistant("a1", "xyz")]} busy={true} />);
    runFrames();
    expect(element.scrollTop).toBe(1000);
  });

  // `ask` appends the question and its empty answer in one step: the last message is then the
  // answer, never the question.
  it("a new question brings the view to the end and follows its answer, however often scrolled away", () => {
    const turn1 = [user("u1"), assistant("a1", "done")];
    const { element, rerender } = setup(turn1);
    let transcript = turn1;
    for (const n of [2, 3]) {
      fireEvent.wheel(element, { deltaY: -10 });
      element.scrollTop = 100;
      transcript = [...transcript, user(`u${n}`), assistant(`a${n}`, "")];
      rerender(<List messages={transcript} busy={true} />);
      runFrames();
      expect(element.scrollTop).toBe(1000);
      element.scrollTop = 0;
      transcript = [...transcript.slice(0, -1), assistant(`a${n}`, "streamed")];
      rerender(<List messages={transcript} busy={true} />);
      runFrames();
      expect(element.scrollTop).toBe(1000);
    }
  });

  it("a parked question, then the same question sent, each bring the view to the end", () => {
    const { element, rerender } = setup([user("u1"), assistant("a1", "done")]);
    fireEvent.wheel(element, { deltaY: -10 });
    element.scrollTop = 100;
    rerender(<List messages={[user("u1"), assistant("a1", "done"), user("parked")]} busy={true} />);
    runFrames();
    expect(element.scrollTop).toBe(1000);
    fireEvent.wheel(element, { deltaY: -10 });
    element.scrollTop = 100;
    rerender(<List messages={[user("u1"), assistant("a1", "done"), user("u2"), assistant("a2", "")]} busy={true} />);
    runFrames();
    expect(element.scrollTop).toBe(1000);
  });

  it("a removed empty answer does not turn following back on", () => {
    const { element, rerender } = setup([user("u1"), assistant("a1", "")]);
    fireEvent.wheel(element, { deltaY: -10 });
    element.scrollTop = 100;
    rerender(<List messages={[user("u1")]} busy={false} />);
    runFrames();
    expect(element.scrollTop).toBe(100);
  });

  it("a block that changes size keeps a transcript at its end there, and not one scrolled away", () => {
    const resized = stubResizeObserver();
    const resize = (height: number) => {
      Object.defineProperty(element, "scrollHeight", { configurable: true, get: () => height });
      act(() => resized.forEach((callback) => callback()));
      runFrames();
    };
    const { element } = setup([user("u1"), assistant("a1", "done")]);
    try {
      element.scrollTop = 800;
      fireEvent.scroll(element);
      resize(1400); // a block measured itself after the view reached the end
      expect(element.scrollTop).toBe(1400);

      element.scrollTop = 300; // the scroll bar, no wheel: still following, but away from the end
      fireEvent.scroll(element);
      resize(1600);
      expect(element.scrollTop).toBe(300);

      element.scrollTop = 1400;
      fireEvent.scroll(element);
      fireEvent.wheel(element, { deltaY: -10 });
      resize(1800);
      expect(element.scrollTop).toBe(1400);

      // Scrolled away between the size change and its frame: the frame leaves it there.
      element.scrollTop = 1600;
      fireEvent.scroll(element);
      fireEvent.wheel(element, { deltaY: 10 });
      runFrames();
      Object.defineProperty(element, "scrollHeight", { configurable: true, get: () => 2000 });
      act(() => resized.forEach((callback) => callback()));
      element.scrollTop = 500;
      fireEvent.scroll(element);
      runFrames();
      expect(element.scrollTop).toBe(500);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  // The end shrank for a moment (a line of text entering in pieces): the position was pulled up
  // with it, and its scroll event came once the text had grown again.
  it("an end that shrank for a moment keeps a transcript at its end there; the reader's small move up leaves it", () => {
    const resized = stubResizeObserver();
    const { element } = setup([user("u1"), assistant("a1", "done")]);
    const grow = (height: number) => {
      Object.defineProperty(element, "scrollHeight", { configurable: true, get: () => height });
      act(() => resized.forEach((callback) => callback()));
      runFrames();
    };
    try {
      element.scrollTop = 800;
      fireEvent.scroll(element);
      element.scrollTop = 780; // 20 px shorter: the position follows the end up
      Object.defineProperty(element, "scrollHeight", { configurable: true, get: () => 1300 });
      fireEvent.scroll(element);
      grow(1300);
      expect(element.scrollTop).toBe(1300);
      element.scrollTop = 1100; // where the browser leaves it: 1300 less the 200 px window
      fireEvent.scroll(element);

      // As far, by a key of the reader's (a button held in the transcript counts the same).
      fireEvent.keyDown(element, { key: "ArrowUp" });
      element.scrollTop = 1080;
      fireEvent.scroll(element);
      grow(1500);
      expect(element.scrollTop).toBe(1080);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
