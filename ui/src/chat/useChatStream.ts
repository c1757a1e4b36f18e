import { useSyncExternalStore } from "react";
import type { ChatStream, ChatStreamState } from "./ChatStream";

export function useChatStream(stream: ChatStream): ChatStreamState {
  return useSyncExternalStore(stream.subscribe, stream.getSnapshot, stream.getSnapshot);
}
