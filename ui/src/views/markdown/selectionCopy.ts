// A selection in the transcript is copied as the reader sees it. The web view's copy leaves out
// text the layout skips while it is off screen (the first lines of a long answer selected from
// its start and copied from its end), and copies the text of blocks not built yet as their
// Markdown source. A selection touching an answer is copied from a copy of its part of the page:
// the placeholders in it drawn as their blocks will be, nothing skipped, laid out out of sight
// and read as the web view renders text. A selection inside one plain text is copied from the
// document, which holds that text exactly.
import type { SelectedPlaceholder } from "./drawnCopy";

type Drawer = (placeholders: readonly SelectedPlaceholder[]) => Node[][];

// Set by the Markdown views once they are loaded: no placeholder exists before.
let drawer: Drawer | null = null;

/** How placeholders are drawn for a copy. */
export function provideDrawing(draw: Drawer): void {
  drawer = draw;
}

const placeholderMark = "data-copy-placeholder";
// Elements the layout may skip while they are off screen.
const skippable = '[data-markdown-waiting], .plain-text-piece, .markdown-piece-box, [style*="content-visibility"]';

function elementOf(node: Node): Element | null {
  return node instanceof Element ? node : node.parentElement;
}

function plainTextOf(node: Node): Element | null {
  return elementOf(node)?.closest("pre[data-plain-text]") ?? null;
}

function touchesAnswer(page: Document, range: Range): boolean {
  if (elementOf(range.commonAncestorContainer)?.closest(".markdown-view")) return true;
  return [...page.querySelectorAll(".markdown-view")].some((view) => range.intersectsNode(view));
}

/** Where in an element's text a selection starts and ends. */
function selectedPart(range: Range, element: Element): { start: number; end: number } {
  const length = element.textContent?.length ?? 0;
  const offsetOf = (node: Node, offset: number) => {
    if (!element.contains(node)) return null;
    const before = element.ownerDocument.createRange();
    before.setStart(element, 0);
    before.setEnd(node, offset);
    return before.toString().length;
  };
  return {
    start: offsetOf(range.startContainer, range.startOffset) ?? 0,
    end: offsetOf(range.endContainer, range.endOffset) ?? length,
  };
}

/** The selected part of the page, its placeholders drawn, and the element it lies in. */
function selectedCopy(page: Document, range: Range): { fragment: DocumentFragment; anchor: Element } {
  const anchor = elementOf(range.commonAncestorContainer)!;
  // Inside one placeholder: its selected part drawn in its place.
  const within = anchor.closest("[data-markdown-waiting]");
  // A table's piece waits in a row of its own: its rows go where that row is.
  const place = within?.parentElement?.tagName === "TD" ? within.closest("tr")?.parentElement : within?.parentElement;
  if (within && drawer && place) {
    const fragment = page.createDocumentFragment();
    fragment.append(...drawer([{ original: within, ...selectedPart(range, within) }])[0]);
    return { fragment, anchor: place };
  }
  const originals = [...page.querySelectorAll("[data-markdown-waiting]")].filter((element) => range.intersectsNode(element));
  originals.forEach((element, i) => element.setAttribute(placeholderMark, String(i)));
  let fragment: DocumentFragment;
  try {
    fragment = range.cloneContents();
  } finally {
    originals.forEach((element) => element.removeAttribute(placeholderMark));
  }
  const copies = [...fragment.querySelectorAll(`[${placeholderMark}]`)];
  if (!drawer || copies.length === 0) return { fragment, anchor };
  const drawn = drawer(
    copies.map((copy) => {
      const original = originals[Number(copy.getAttribute(placeholderMark))];
      return { original, ...selectedPart(range, original) };
    }),
  );
  copies.forEach((copy, i) => {
    // A table's piece waits in a row of its own: the rows drawn take that row's place.
    const row = copy.parentElement?.tagName === "TD" ? copy.parentElement.parentElement : null;
    const target = row ?? copy;
    target.replaceWith(...drawn[i]);
  });
  return { fragment, anchor };
}

/** The text and markup of `fragment` laid out where `anchor` is, nothing skipped. */
function asDrawn(page: Document, fragment: DocumentFragment, anchor: Element): { text: string; html: string } {
  const host = page.createElement("div");
  host.setAttribute("aria-hidden", "true");
  host.style.cssText = `position:fixed;left:-100000px;top:0;width:${anchor.getBoundingClientRect().width}px;pointer-events:none`;
  // The anchor and its ancestors, without their other children, so that the page's styles apply.
  const chain: Element[] = [];
  for (let element: Element | null = anchor; element && element !== page.body; element = element.parentElement) chain.unshift(element);
  let inner: Element = host;
  for (const element of chain) inner = inner.appendChild(element.cloneNode(false) as Element);
  inner.appendChild(fragment);
  // A long list's items are copied as the list's own, out of the boxes they are laid out in.
  for (const box of inner.querySelectorAll(".markdown-piece-box")) box.replaceWith(...box.childNodes);
  for (const element of host.querySelectorAll<HTMLElement>(skippable)) element.style.setProperty("content-visibility", "visible", "important");
  page.body.appendChild(host);
  try {
    return { text: (inner as HTMLElement).innerText, html: inner.innerHTML };
  } finally {
    host.remove();
  }
}

function copySelection(event: ClipboardEvent): void {
  const page = event.currentTarget as Document;
  const selection = page.getSelection();
  if (!event.clipboardData || !selection || selection.rangeCount !== 1 || selection.isCollapsed) return;
  const range = selection.getRangeAt(0);
  const plain = plainTextOf(range.startContainer);
  if (plain && plain === plainTextOf(range.endContainer)) {
    event.clipboardData.setData("text/plain", range.toString());
    event.preventDefault();
    return;
  }
  if (!elementOf(range.commonAncestorContainer) || !touchesAnswer(page, range)) return;
  const { fragment, anchor } = selectedCopy(page, range);
  const { text, html } = asDrawn(page, fragment, anchor);
  event.clipboardData.setData("text/plain", text);
  event.clipboardData.setData("text/html", html);
  event.preventDefault();
}

/** Copies selections as the reader sees them; answers the undoing. */
export function copySelectionsAsDrawn(page: Document = document): () => void {
  page.addEventListener("copy", copySelection);
  return () => page.removeEventListener("copy", copySelection);
}
