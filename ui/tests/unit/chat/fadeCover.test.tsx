import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, render } from "@testing-library/react";
import { AnimatePresence, usePresence } from "motion/react";
import { FadeCover } from "../../../src/chat/FadeCover";

function View() {
  const [present, safeToRemove] = usePresence();
  return (
    <div data-testid="view">
      <FadeCover leaving={!present} onLeft={safeToRemove ?? undefined} />
    </div>
  );
}

function Shell({ shown }: { shown: boolean }) {
  return <AnimatePresence>{shown && <View key="view" />}</AnimatePresence>;
}

const cover = (container: HTMLElement) => container.querySelector<HTMLElement>(".chat-view-cover");

describe("FadeCover", () => {
  afterEach(() => vi.useRealTimers());

  // Without the page's own animations the library animates by frames, which the test page does
  // not draw while a test does not wait. (The page's own ones reject a turned-back fade's
  // `finished`, which the library leaves unhandled.)
  const animate = Object.getOwnPropertyDescriptor(Element.prototype, "animate");
  beforeAll(() => {
    delete (Element.prototype as Partial<Element>).animate;
  });
  afterAll(() => {
    if (animate) Object.defineProperty(Element.prototype, "animate", animate);
  });

  // No frame comes, as in a hidden window.
  it("covers a view as it appears and as it leaves, and removes the leaving view after the fade's time", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const view = render(<Shell shown />);
    expect(cover(view.container)?.style.opacity).toBe("1");

    view.rerender(<Shell shown={false} />);
    expect(view.queryByTestId("view")).not.toBeNull();
    expect(cover(view.container)).not.toBeNull();
    act(() => vi.advanceTimersByTime(499));
    expect(view.queryByTestId("view")).not.toBeNull();
    act(() => vi.advanceTimersByTime(2));
    expect(view.queryByTestId("view")).toBeNull();
  });

  it("keeps a view that comes back before the fade's time", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const view = render(<Shell shown />);
    view.rerender(<Shell shown={false} />);
    act(() => vi.advanceTimersByTime(100));
    view.rerender(<Shell shown />);
    act(() => vi.advanceTimersByTime(1000));
    expect(view.queryByTestId("view")).not.toBeNull();
  });
});
