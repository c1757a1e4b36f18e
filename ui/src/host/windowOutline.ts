// The outline of what the window shows, reported to the host whenever it changes: the rounded
// boxes of the shell, the history dropdown, the onboarding card and the tooltips, in the window's
// coordinates. Where the screen is not composited (an X11 desktop without a compositing manager)
// the host shapes the window to it, so that the desktop shows around the shell instead of a black
// rectangle; elsewhere the host does nothing with it.
import { invoke } from "./bridge";

export interface OutlineBox {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}

/**
 * The elements that draw on the window; everything else the page shows is inside them (the
 * history dropdown reaches a little past the shell's side).
 */
export const shownSelector = '[data-testid="shell"], .history-dropdown, [data-onboarding-card], .tooltip';
/** A tooltip's arrow: a square turned by 45°, half of it above its tooltip. */
const arrowSelector = ".tooltip-arrow";

function roundedBox(element: Element): OutlineBox | null {
  const box = element.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return null;
  // A transform (the springs that scale the shell and the tooltips in) scales the corners too.
  const laidOut = element instanceof HTMLElement && element.offsetWidth > 0 ? element.offsetWidth : box.width;
  const radius = (parseFloat(getComputedStyle(element).borderTopLeftRadius) || 0) * (box.width / laidOut);
  return { x: box.left, y: box.top, width: box.width, height: box.height, radius };
}

/** A turned square as rows of 2 px, each as wide as the square is there. */
function diamondRows(element: Element): OutlineBox[] {
  const box = element.getBoundingClientRect();
  const half = box.height / 2;
  const rows: OutlineBox[] = [];
  for (let top = 0; top < box.height; top += 2) {
    const height = Math.min(2, box.height - top);
    const nearest = Math.min(Math.abs(top - half), Math.abs(top + height - half));
    const across = top < half && top + height > half ? half : half - nearest;
    const widthHere = (across / half) * box.width;
    rows.push({ x: box.left + (box.width - widthHere) / 2, y: box.top + top, width: widthHere, height, radius: 0 });
  }
  return rows;
}

/** The boxes of what the document shows now. */
export function outlineBoxes(document: Document): OutlineBox[] {
  const boxes: OutlineBox[] = [];
  for (const element of document.querySelectorAll(shownSelector)) {
    const box = roundedBox(element);
    if (box) boxes.push(box);
  }
  for (const arrow of document.querySelectorAll(arrowSelector)) boxes.push(...diamondRows(arrow));
  return boxes;
}

/**
 * Reports the outline now and after every change of the document, the elements' sizes or the
 * window's, at most once a frame and only when it differs from the last one reported. Answers
 * the function that stops it.
 */
export function followWindowOutline(
  report: (boxes: OutlineBox[]) => Promise<unknown> = (boxes) => invoke("plugin:shape|set_outline", { boxes }),
): () => void {
  let frame = 0;
  // Until something is shown there is nothing to report: the host keeps the window unshaped.
  let last = "[]";
  const sized = new ResizeObserver(() => schedule());
  const measure = () => {
    frame = 0;
    const boxes = outlineBoxes(document);
    sized.disconnect();
    for (const element of document.querySelectorAll(shownSelector)) sized.observe(element);
    const text = JSON.stringify(boxes);
    if (text === last) return;
    last = text;
    void report(boxes).catch(() => {});
  };
  const schedule = () => {
    if (frame === 0) frame = requestAnimationFrame(measure);
  };
  const changes = new MutationObserver(schedule);
  changes.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["style", "class"] });
  window.addEventListener("resize", schedule);
  schedule();
  return () => {
    cancelAnimationFrame(frame);
    changes.disconnect();
    sized.disconnect();
    window.removeEventListener("resize", schedule);
  };
}
