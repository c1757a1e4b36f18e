// The 3 × 3 loading indicator's walk: one cell lit at a time with a two-cell trail.

export const loadingDotPath: ReadonlyArray<readonly [number, number]> = [
  [0, 2], [0, 1], [0, 0], [1, 0], [2, 0], [2, 1], [2, 2], [1, 2], [1, 1],
];
export const loadingDotTiming = { stepMs: 110, holdMs: 200, pauseMs: 500 };

export type LoadingDotState = "active" | "trail1" | "trail2" | "idle";

export function loadingDotState(cell: number, index: number, hold: boolean): LoadingDotState {
  if (hold) return "idle";
  if (cell === index) return "active";
  if (index >= 1 && cell === index - 1) return "trail1";
  if (index >= 2 && cell === index - 2) return "trail2";
  return "idle";
}

export interface LoadingWalk {
  index: number;
  hold: boolean;
}

/** Runs the walk, reporting each change; answers the function that stops it. */
export function runLoadingWalk(onChange: (walk: LoadingWalk) => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let index = 0;
  const { stepMs, holdMs, pauseMs } = loadingDotTiming;
  const step = () => {
    index += 1;
    onChange({ index, hold: false });
    if (index === loadingDotPath.length - 1) {
      timer = setTimeout(() => {
        onChange({ index, hold: true });
        timer = setTimeout(() => {
          index = 0;
          onChange({ index, hold: false });
          timer = setTimeout(step, stepMs);
        }, pauseMs);
      }, holdMs);
    } else {
      timer = setTimeout(step, stepMs);
    }
  };
  timer = setTimeout(step, stepMs);
  return () => clearTimeout(timer);
}
