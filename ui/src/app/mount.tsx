import { createRoot } from "react-dom/client";
import { OverlayApp } from "./OverlayApp";
import { copySelectionsAsDrawn } from "../views/markdown/selectionCopy";
import { followWindowOutline } from "../host/windowOutline";

/** Renders the overlay into the page's root element. */
export function mountOverlayApp(root: HTMLElement | null): void {
  if (!root) throw new Error("missing #root");
  createRoot(root).render(<OverlayApp />);
  copySelectionsAsDrawn();
  followWindowOutline();
}
