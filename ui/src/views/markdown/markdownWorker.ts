// Builds Markdown blocks off the page's script thread: a block's text in, its tree out.
import { buildTree } from "./markdownPipeline";

self.onmessage = (event: MessageEvent<{ id: number; text: string }>) => {
  const { id, text } = event.data;
  try {
    self.postMessage({ id, result: buildTree(text) });
  } catch (error) {
    self.postMessage({ id, error: String(error) });
  }
};
