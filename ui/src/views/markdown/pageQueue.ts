// One render queue for the page: every Markdown view's blocks share the frame budget and the
// worker.
import { buildBlock } from "./markdownBuilder";
import { RenderQueue } from "./renderQueue";

export const renderQueue = new RenderQueue(buildBlock, 8, 6);
