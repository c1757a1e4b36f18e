import { useMemo, useRef } from "react";
import { AnimatePresence, motion, usePresence } from "motion/react";
import { FadeCover } from "./FadeCover";
import type { ChatMessage } from "./types";
import type { ChatStream } from "./ChatStream";
import { useChatStream } from "./useChatStream";
import { MessageBubble } from "./MessageBubble";
import { useAutoFollow } from "./autoFollow";
import { ChatHeader, type ChatHeaderProps } from "../views/ChatHeader";
import { LoadingDots } from "../views/LoadingDots";
import { ScrollTargetContext } from "../views/markdown/scrollTarget";

/**
 * The transcript under its header; the header's buttons are passed through. The view follows the
 * chat stream itself, so that a piece of an answer redraws the transcript alone.
 */
export interface ChatViewProps extends ChatHeaderProps {
  chat: ChatStream;
  /** The composer's message waiting to be sent, shown after the transcript. */
  pending: ChatMessage | null;
  busy: boolean;
  triggers: readonly string[];
  onImagePreview: (address: string) => void;
}

export function ChatView(props: ChatViewProps) {
  const { chat, pending, busy, triggers, onImagePreview } = props;
  const streamed = useChatStream(chat).messages;
  const messages = useMemo(() => (pending ? [...streamed, pending] : streamed), [streamed, pending]);
  const list = useRef<HTMLDivElement>(null);
  const { onWheel, isFollowing } = useAutoFollow(list, messages, busy);
  const following = useRef(isFollowing);
  following.current = isFollowing;
  // One object for the view's life, so that the answers' views are not redrawn for it.
  const scrollTarget = useMemo(() => ({ element: () => list.current, following: () => following.current() }), []);
  const last = messages[messages.length - 1];
  const waiting = busy && last?.role === "assistant" && !last.content && !last.thinkingContent;
  const [present, safeToRemove] = usePresence();

  return (
    <div className="chat-view">
      <FadeCover leaving={!present} onLeft={safeToRemove ?? undefined} />
      <ChatHeader
        onClose={props.onClose}
        onSave={props.onSave}
        isSaved={props.isSaved}
        canSave={props.canSave}
        onHistoryOpen={props.onHistoryOpen}
        onNewConversation={props.onNewConversation}
      />
      <ScrollTargetContext.Provider value={scrollTarget}>
      <div ref={list} className="chat-list" onWheel={onWheel} data-testid="chat-list">
        {messages.map((message, i) => {
          const streaming = busy && i === messages.length - 1 && message.role === "assistant";
          if (streaming && !message.content && !message.thinkingContent) return null;
          return (
            <MessageBubble
              key={message.id}
              message={message}
              index={i}
              streaming={streaming}
              thinking={streaming && !message.content && !!message.thinkingContent}
              triggers={triggers}
              onImagePreview={onImagePreview}
            />
          );
        })}
        <AnimatePresence>{waiting && <LoadingDots key="dots" />}</AnimatePresence>
      </div>
      </ScrollTargetContext.Provider>
      <motion.div
        className="chat-bottom-line"
        initial={{ scaleX: 0, opacity: 0 }}
        animate={{ scaleX: 1, opacity: 1 }}
        transition={{ type: "spring", stiffness: 300, damping: 20, delay: 0.15 }}
      />
    </div>
  );
}
