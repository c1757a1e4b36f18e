// Builds Markdown blocks off the page's script thread: a block's text in, its tree out.
import { buildTree, type BuildRequest } from "./markdownPipeline";

self.onmessage = (event: MessageEvent<BuildRequest & { id: number }>) => {
  const { id, text, looseList } = event.data;
  try {
    self.postMessage({ id, result: buildTree(text, looseList) });
  } catch (error) {
    self.postMessage({ id, error: String(error) });
  }
};
