type IdleRequest = (callback: () => void, options?: { timeout: number }) => number;

/** Calls `callback` once the page is idle (at the latest after a second). */
export function whenIdle(callback: () => void): void {
  const requestIdle = (window as { requestIdleCallback?: IdleRequest }).requestIdleCallback;
  if (requestIdle) requestIdle(callback, { timeout: 1000 });
  else setTimeout(callback, 50);
}
