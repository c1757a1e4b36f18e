// The web view's copy can leave out the first pieces of a long plain text, those the layout skips
// while they are off screen (a selection made from its start and copied from its end). A
// selection inside one plain text is copied from the document, which holds the text exactly.

function plainTextOf(node: Node): Element | null {
  const element = node instanceof Element ? node : node.parentElement;
  return element?.closest("pre[data-plain-text]") ?? null;
}

function copyPlainText(event: ClipboardEvent): void {
  const selection = (event.currentTarget as Document).getSelection();
  if (!event.clipboardData || !selection || selection.rangeCount !== 1 || selection.isCollapsed) return;
  const range = selection.getRangeAt(0);
  const plain = plainTextOf(range.startContainer);
  if (!plain || plain !== plainTextOf(range.endContainer)) return;
  event.clipboardData.setData("text/plain", range.toString());
  event.preventDefault();
}

/** Copies selections inside plain text from the document; answers the undoing. */
export function copyPlainTextExactly(page: Document = document): () => void {
  page.addEventListener("copy", copyPlainText);
  return () => page.removeEventListener("copy", copyPlainText);
}
