import { useSyncExternalStore } from "react";
import type { ChatStream, ChatStreamState, ChatSummary } from "./ChatStream";

/** The transcript and whether an answer is being generated. */
export function useChatStream(stream: ChatStream): ChatStreamState {
  return useSyncExternalStore(stream.subscribe, stream.getSnapshot, stream.getSnapshot);
}

/** The transcript's summary, for views that need no message itself. */
export function useChatSummary(stream: ChatStream): ChatSummary {
  return useSyncExternalStore(stream.subscribe, stream.getSummary, stream.getSummary);
}
