// The transcript and everything it draws answers with (Markdown, code highlighting, diagrams) are
// not needed for the overlay's first frame, which shows only the bar: they are a chunk of their
// own, loaded once that frame is on screen and the page is idle, so that the first answer finds
// them loaded.
import { useEffect, useState } from "react";
import type { ChatViewProps } from "../chat/ChatView";
import { whenIdle } from "./idle";

type ChatViewModule = typeof import("../chat/ChatView");

let loaded: ChatViewModule | null = null;
let loading: Promise<ChatViewModule> | null = null;

function loadChatView(): Promise<ChatViewModule> {
  loading ??= import("../chat/ChatView").then((module) => (loaded = module));
  return loading;
}

/**
 * The transcript, drawn in the render that first shows it once its chunk is loaded (a lazy
 * component would show nothing for that render and reveal the transcript only later).
 */
export function ChatView(props: ChatViewProps) {
  const [module, setModule] = useState(loaded);
  useEffect(() => {
    if (module) return;
    let current = true;
    void loadChatView().then((done) => current && setModule(done));
    return () => {
      current = false;
    };
  }, [module]);
  return module ? <module.ChatView {...props} /> : null;
}

let warming: Promise<void> | null = null;

/**
 * Loads the transcript's chunk after the frame being drawn now has reached the screen, and lays a
 * sample answer out so that the first real one finds its fonts looked up. Once per page.
 */
export function warmUpAnswerViewsAfterFrame(): Promise<void> {
  warming ??= new Promise<void>((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(() => whenIdle(() => resolve()))),
  )
    .then(() => Promise.all([loadChatView(), import("../views/markdown")]))
    .then(([, markdown]) => markdown.warmUpFonts())
    .catch(() => {
      // Only a head start: the transcript loads its chunk itself when it is first shown.
    });
  return warming;
}
