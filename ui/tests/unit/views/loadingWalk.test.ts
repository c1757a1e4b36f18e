import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { runLoadingWalk, type LoadingWalk } from "../../../src/views/loadingDots";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the loading walk", () => {
  it("steps every 110 ms, holds 200 ms at the centre, rests 500 ms, then restarts: 1580 ms a cycle", () => {
    const seen: Array<LoadingWalk & { at: number }> = [];
    const start = Date.now();
    const stop = runLoadingWalk((walk) => seen.push({ ...walk, at: Date.now() - start }));
    vi.advanceTimersByTime(1580 + 110);
    stop();
    expect(seen.slice(0, 8).map((w) => [w.index, w.at])).toEqual([
      [1, 110], [2, 220], [3, 330], [4, 440], [5, 550], [6, 660], [7, 770], [8, 880],
    ]);
    expect(seen[8]).toEqual({ index: 8, hold: true, at: 1080 });
    expect(seen[9]).toEqual({ index: 0, hold: false, at: 1580 });
    expect(seen[10]).toEqual({ index: 1, hold: false, at: 1690 });
  });

  it("stops when told", () => {
    const onChange = vi.fn();
    runLoadingWalk(onChange)();
    vi.advanceTimersByTime(5000);
    expect(onChange).not.toHaveBeenCalled();
  });
});
