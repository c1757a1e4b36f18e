import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn(async (..._args: unknown[]) => undefined);
vi.mock("../../../src/host/bridge", () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  currentWindow: { setSize: (width: number, height: number) => invoke("plugin:window|set_size", { width, height }) },
}));
const { useWindowSizing, windowHeightFor } = await import("../../../src/app/windowSizing");

// A ResizeObserver the test reports sizes through.
let report: (height: number) => void = () => {};
class FakeResizeObserver {
  constructor(private readonly callback: ResizeObserverCallback) {}
  observe() {
    report = (height) =>
      this.callback([{ borderBoxSize: [{ blockSize: height }] } as unknown as ResizeObserverEntry], this as never);
  }
  disconnect() {}
  unobserve() {}
}

describe("useWindowSizing", () => {
  beforeEach(() => {
    invoke.mockClear();
    vi.stubGlobal("ResizeObserver", FakeResizeObserver);
  });
  afterEach(() => vi.unstubAllGlobals());

  it("asks for the window's size in the frame that measured the shell, anchored or not", () => {
    const frame = vi.spyOn(window, "requestAnimationFrame");
    const { result, rerender } = renderHook((props) => useWindowSizing(props), {
      initialProps: { generating: false, anchor: null as { x: number; bottomY: number } | null },
    });
    result.current.observeShellSize(document.createElement("div"));
    report(600.4);
    expect(invoke).toHaveBeenLastCalledWith("plugin:window|set_size", { width: 600, height: 649 });

    rerender({ generating: false, anchor: { x: 10, bottomY: 1000 } });
    report(200);
    expect(invoke).toHaveBeenLastCalledWith("set_window_frame", { x: 10, y: 752, width: 600, height: 248 });
    expect(frame).not.toHaveBeenCalled();
  });
});

describe("windowHeightFor", () => {
  it("adds the 48 px chrome to the shell height rounded up", () => {
    expect(windowHeightFor(80.2, false, 0)).toEqual([129, 0]);
    expect(windowHeightFor(600, false, 0)).toEqual([648, 0]);
  });

  it("never shrinks while generating, and follows freely otherwise", () => {
    let [height, grow] = windowHeightFor(400, true, 0);
    expect([height, grow]).toEqual([448, 448]);
    [height, grow] = windowHeightFor(200, true, grow);
    expect([height, grow]).toEqual([448, 448]);
    [height, grow] = windowHeightFor(500, true, grow);
    expect([height, grow]).toEqual([548, 548]);
    expect(windowHeightFor(200, false, 0)[0]).toBe(248);
  });
});
