import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { followWindowOutline, outlineBoxes } from "../../../src/host/windowOutline";

function placed(element: HTMLElement, box: { x: number; y: number; width: number; height: number }, laidOutWidth = box.width) {
  element.getBoundingClientRect = () =>
    ({ left: box.x, top: box.y, width: box.width, height: box.height, x: box.x, y: box.y }) as DOMRect;
  Object.defineProperty(element, "offsetWidth", { configurable: true, value: laidOutWidth });
  return element;
}

function element(html: string): HTMLElement {
  const holder = document.createElement("div");
  holder.innerHTML = html;
  const made = holder.firstElementChild as HTMLElement;
  document.body.appendChild(made);
  return made;
}

class FakeResizeObserver {
  observe() {}
  disconnect() {}
  unobserve() {}
}

describe("outlineBoxes", () => {
  afterEach(() => document.body.replaceChildren());

  it("takes the shell, the history dropdown, the onboarding card and the tooltips with their corner radius", () => {
    placed(element('<div data-testid="shell" style="border-radius: 16px"></div>'), { x: 28, y: 16, width: 544, height: 64 });
    placed(element('<div class="history-dropdown" style="border-radius: 12px"></div>'), { x: 352, y: 48, width: 224, height: 250 });
    placed(element('<div role="tooltip" class="tooltip" style="border-radius: 8px"></div>'), { x: 430, y: 80, width: 120, height: 28 });
    placed(element('<div data-testid="notice"></div>'), { x: 0, y: 0, width: 600, height: 112 });
    expect(outlineBoxes(document)).toEqual([
      { x: 28, y: 16, width: 544, height: 64, radius: 16 },
      { x: 352, y: 48, width: 224, height: 250, radius: 12 },
      { x: 430, y: 80, width: 120, height: 28, radius: 8 },
    ]);
  });

  it("scales the radius with a transform, leaves out what has no size, and turns an arrow into rows", () => {
    placed(element('<div data-onboarding-card style="border-radius: 24px"></div>'), { x: 10, y: 10, width: 96, height: 96 }, 100);
    placed(element('<div data-testid="shell"></div>'), { x: 0, y: 0, width: 0, height: 0 });
    placed(element('<span class="tooltip-arrow"></span>'), { x: 100, y: 72, width: 16, height: 16 });
    const boxes = outlineBoxes(document);
    expect(boxes[0]).toEqual({ x: 10, y: 10, width: 96, height: 96, radius: 24 * 0.96 });
    const rows = boxes.slice(1);
    expect(rows).toHaveLength(8);
    expect(rows.map((row) => row.y)).toEqual([72, 74, 76, 78, 80, 82, 84, 86]);
    // Widest across the middle, narrow at the tips, always centred on the arrow.
    expect(rows[3].width).toBe(16);
    expect(rows[4].width).toBe(16);
    expect(rows[0].width).toBeLessThan(rows[2].width);
    for (const row of rows) expect(row.x + row.width / 2).toBe(108);
  });
});

describe("followWindowOutline", () => {
  let frames: FrameRequestCallback[] = [];
  beforeEach(() => {
    frames = [];
    vi.stubGlobal("ResizeObserver", FakeResizeObserver);
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => frames.push(callback));
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    document.body.replaceChildren();
  });
  const runFrames = () => {
    const now = frames;
    frames = [];
    for (const callback of now) callback(0);
  };

  it("reports at once, after each change at most once a frame, never the same outline twice, and nothing while nothing was shown", async () => {
    const report = vi.fn(async () => null);
    const shell = placed(element('<div data-testid="shell" style="border-radius: 16px"></div>'), { x: 28, y: 16, width: 544, height: 64 });
    const stop = followWindowOutline(report);
    runFrames();
    expect(report).toHaveBeenCalledTimes(1);
    expect(report).toHaveBeenLastCalledWith([{ x: 28, y: 16, width: 544, height: 64, radius: 16 }]);

    shell.setAttribute("class", "is-bar");  // a change that moves nothing
    await Promise.resolve();
    runFrames();
    expect(report).toHaveBeenCalledTimes(1);

    placed(shell, { x: 28, y: 16, width: 544, height: 400 });
    shell.style.borderRadius = "8px";
    shell.setAttribute("class", "is-chat");
    await Promise.resolve();
    expect(frames).toHaveLength(1);
    runFrames();
    expect(report).toHaveBeenCalledTimes(2);
    expect(report).toHaveBeenLastCalledWith([{ x: 28, y: 16, width: 544, height: 400, radius: 8 }]);

    shell.remove();
    await Promise.resolve();
    runFrames();
    expect(report).toHaveBeenLastCalledWith([]);

    stop();
    element('<div data-testid="shell"></div>');
    await Promise.resolve();
    runFrames();
    expect(report).toHaveBeenCalledTimes(3);

    document.body.replaceChildren();
    const quiet = vi.fn(async () => null);
    const stopQuiet = followWindowOutline(quiet);
    runFrames();
    expect(quiet).not.toHaveBeenCalled();
    stopQuiet();
  });
});
