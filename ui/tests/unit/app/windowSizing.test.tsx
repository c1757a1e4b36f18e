import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn(async (..._args: unknown[]) => undefined);
vi.mock("../../../src/host/bridge", () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  currentWindow: { setSize: (width: number, height: number) => invoke("plugin:window|set_size", { width, height }) },
}));
const { useWindowSizing } = await import("../../../src/app/windowSizing");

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
