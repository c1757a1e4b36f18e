// Streamdown's Markdown pipeline for one block (GFM, raw HTML, sanitising, hardening), giving the
// block's HTML syntax tree without source positions. The Markdown worker runs it; the page runs
// it itself for a block that must show at once. A block without a "<" holds no HTML: it skips
// the raw HTML step (a parse of the whole tree as HTML), and its tree is given the
// normalisations that step makes (adjacent texts joined, false properties dropped, true data
// attributes made empty).
import type { Element, Root, RootContent } from "hast";
import { unified, type PluggableList } from "unified";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { defaultRehypePlugins, defaultRemarkPlugins } from "streamdown";
import { giveMarkersRoom } from "./listMarkers";
import { boundPlugins } from "./markdownPlugins";

export const rehypePlugins = boundPlugins(defaultRehypePlugins);

const withoutRaw = Object.fromEntries(Object.entries(defaultRehypePlugins).filter(([name]) => name !== "raw"));

const processor = (plugins: PluggableList) =>
  unified()
    .use(remarkParse)
    .use(Object.values(defaultRemarkPlugins))
    .use(remarkRehype, { allowDangerousHtml: true })
    .use(plugins);

const full = processor(rehypePlugins);
const plain = processor(boundPlugins(withoutRaw));

type Node = Root | RootContent;

function tidy(node: Node, normalise: boolean): void {
  delete node.position;
  if (node.type === "element" && node.tagName === "ol") giveMarkersRoom(node);
  if (normalise && node.type === "element") {
    const properties = (node as Element).properties;
    for (const key of Object.keys(properties)) {
      if (properties[key] === false) delete properties[key];
      else if (properties[key] === true && key.startsWith("data")) properties[key] = "";
    }
  }
  if (!("children" in node)) return;
  const children: Node[] = [];
  for (const child of node.children as Node[]) {
    tidy(child, normalise);
    const last = children[children.length - 1];
    if (normalise && child.type === "text" && last?.type === "text") last.value += child.value;
    else children.push(child);
  }
  (node as { children: Node[] }).children = children;
}

/** What a block is built from: its text, and whether its list is one piece of a loose list. */
export interface BuildRequest {
  text: string;
  looseList?: boolean;
}

export function buildTree(text: string, looseList = false): Root {
  const html = text.includes("<");
  const pipeline = html ? full : plain;
  const markdown = pipeline.parse(text);
  if (looseList) {
    const list = markdown.children.find((node) => node.type === "list");
    if (list) list.spread = true;
  }
  const tree = pipeline.runSync(markdown, text) as Root;
  tidy(tree, !html);
  return tree;
}

/** The tree as the pipeline with its raw HTML step gives it, for comparison. */
export function buildTreeWithRaw(text: string): Root {
  const tree = full.runSync(full.parse(text), text) as Root;
  tidy(tree, false);
  return tree;
}
