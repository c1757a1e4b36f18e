import { memo, useRef } from "react";
import { motion } from "motion/react";
import type { ChatMessage } from "./types";
import { bubbleEntry, useEntryOrigin } from "./bubbleEntry";
import { CommandHighlightedText } from "./CommandHighlightedText";
import { ImageThumbnails, type ThumbnailItem } from "../composer/ImageThumbnails";
import { truncateQuote } from "../composer/quote";
import { assetUrl } from "../host/bridge";
import { screenCapturePlaceholder } from "../commands/slashActions";
import { MarkdownView } from "../views/markdown";
import { ThinkingBlock } from "../views/ThinkingBlock";
import { ErrorCard } from "../views/ErrorCard";
import { CopyButton } from "../views/CopyButton";

interface MessageBubbleProps {
  message: ChatMessage;
  index: number;
  streaming: boolean;
  thinking: boolean;
  triggers: readonly string[];
  onImagePreview: (address: string) => void;
}

export function thumbnailsOf(paths: readonly string[], messageId: string): ThumbnailItem[] {
  return paths.map((path, i) => {
    const blob = path.startsWith("blob:");
    return {
      id: `${messageId}-${i}`,
      src: blob ? path : assetUrl(path),
      path,
      loading: blob,
      placeholder: path === screenCapturePlaceholder,
    };
  });
}

export const MessageBubble = memo(function MessageBubble(props: MessageBubbleProps) {
  const { message, index, streaming, thinking, triggers, onImagePreview } = props;
  const element = useRef<HTMLDivElement>(null);
  const entered = useEntryOrigin(element);
  const entry = { ...bubbleEntry(index), ref: element, onAnimationComplete: entered };
  if (message.role === "user") {
    return (
      <motion.div className="message message-user" data-role="user" {...entry}>
        <div className="user-bubble select-text">
          {message.quotedText && <div className="bubble-quote">{truncateQuote(message.quotedText)}</div>}
          {message.imagePaths && (
            <ImageThumbnails
              items={thumbnailsOf(message.imagePaths, message.id)}
              size={48}
              onPreview={(item) => onImagePreview(item.path ?? item.src)}
            />
          )}
          {message.content !== "" && (
            <div className="bubble-text">
              <CommandHighlightedText text={message.content} triggers={triggers} />
            </div>
          )}
        </div>
        {message.content !== "" && <CopyButton text={message.content} align="right" />}
      </motion.div>
    );
  }
  return (
    <motion.div className="message message-assistant select-text" data-role="assistant" {...entry}>
      {message.thinkingContent && <ThinkingBlock text={message.thinkingContent} arriving={thinking} />}
      {message.errorKind !== undefined ? (
        <ErrorCard kind={message.errorKind} message={message.content} />
      ) : (
        <MarkdownView text={message.content} streaming={streaming} />
      )}
      {message.errorKind === undefined && <CopyButton text={message.content} align="left" hidden={streaming} />}
    </motion.div>
  );
});
