// Streamdown's Markdown pipeline for one block (GFM, raw HTML, sanitising, hardening), giving the
// block's HTML syntax tree without source positions. The Markdown worker runs it; the page runs
// it itself for a block that must show at once.
import type { Root } from "hast";
import { unified } from "unified";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { defaultRehypePlugins, defaultRemarkPlugins } from "streamdown";
import { boundPlugins } from "./markdownPlugins";

export const rehypePlugins = boundPlugins(defaultRehypePlugins);

const processor = unified()
  .use(remarkParse)
  .use(Object.values(defaultRemarkPlugins))
  .use(remarkRehype, { allowDangerousHtml: true })
  .use(rehypePlugins);

interface Positioned {
  position?: unknown;
  children?: Positioned[];
}

function dropPositions(node: Positioned): void {
  delete node.position;
  if (node.children) for (const child of node.children) dropPositions(child);
}

export function buildTree(text: string): Root {
  const tree = processor.runSync(processor.parse(text), text) as Root;
  dropPositions(tree as Positioned);
  return tree;
}
