// Dragging the window from any empty part of the page.
import { currentWindow } from "../host/bridge";

const interactiveTags = new Set(["TEXTAREA", "INPUT", "BUTTON", "A", "SELECT", "PATH", "SVG"]);

/** Whether a mouse-down on `target` may start a window drag. */
export function startsWindowDrag(target: Element | null): boolean {
  if (!target || target.closest(".select-text")) return false;
  for (let node: Element | null = target; node; node = node.parentElement) {
    if (interactiveTags.has(node.tagName.toUpperCase())) return false;
  }
  return true;
}

/** Starts a drag for a mouse-down; `onDragEnd` runs once at the next mouse-up. */
export function beginWindowDrag(event: MouseEvent | React.MouseEvent, onDragEnd: () => void): void {
  if (!startsWindowDrag(event.target as Element | null)) return;
  event.preventDefault();
  void currentWindow.startDragging().catch(() => {});
  window.addEventListener("mouseup", onDragEnd, { once: true });
}
