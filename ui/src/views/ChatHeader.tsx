import { memo } from "react";
import { Bookmark, Clock, Minus, Plus, X } from "lucide-react";
import { currentWindow } from "../host/bridge";
import { Tooltip } from "./Tooltip";

export interface ChatHeaderProps {
  onClose: () => void;
  onSave?: () => void;
  isSaved: boolean;
  canSave: boolean;
  onHistoryOpen?: () => void;
  onNewConversation?: () => void;
}

export const ChatHeader = memo(function ChatHeader(props: ChatHeaderProps) {
  const { onClose, onSave, isSaved, canSave, onHistoryOpen, onNewConversation } = props;
  const saveLabel = isSaved ? "Remove from history" : "Save conversation";
  const saveLook = isSaved ? "is-saved" : canSave ? "can-save" : "cannot-save";
  return (
    <div className="chat-header">
      <div className="chat-header-row">
        <div className="flex items-center gap-1.5">
          <button type="button" className="window-button window-close" aria-label="Close window" title="Close" onClick={onClose}>
            <X size={12} />
          </button>
          <button
            type="button"
            className="window-button window-minimize"
            aria-label="Minimize window"
            title="Minimize"
            onClick={() => void currentWindow.minimize().catch(() => {})}
          >
            <Minus size={12} />
          </button>
        </div>
        <div className="flex items-center gap-1">
          {onSave && (
            <Tooltip label={saveLabel}>
              <button
                type="button"
                className={`header-button ${saveLook}`}
                aria-label={saveLabel}
                disabled={!isSaved && !canSave}
                onClick={onSave}
              >
                <Bookmark size={15} fill={isSaved ? "currentColor" : "none"} />
              </button>
            </Tooltip>
          )}
          {onNewConversation && (
            <Tooltip label="New conversation">
              <button
                type="button"
                className="header-button"
                aria-label="New conversation"
                data-history-toggle=""
                onClick={onNewConversation}
              >
                <Plus size={15} />
              </button>
            </Tooltip>
          )}
          {onHistoryOpen && (
            <Tooltip label="Conversation history">
              <button
                type="button"
                className="header-button"
                aria-label="Open history"
                data-history-toggle=""
                onClick={onHistoryOpen}
              >
                <Clock size={15} />
              </button>
            </Tooltip>
          )}
        </div>
      </div>
      <div className="chat-header-line" />
    </div>
  );
});
