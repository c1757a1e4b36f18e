// The history panel and the history actions as the overlay shell uses them.

import { useEffect, useRef, useState } from "react";
import { overlayConstants } from "../app/constants";
import type { HistoryBinding, HistoryPlugin, HistoryShell } from "../app/extensions";
import type { ChatStream } from "../chat/ChatStream";
import { useConversationPersistence, type ConversationPersistence } from "./ConversationPersistence";
import { make_history_actions } from "./history_actions";
import { HistoryPanel } from "./HistoryPanel";
import type { ChatMessage } from "./records";

/**
 * Remembers, for each question, the conversation that was current when it was asked, so that its
 * turn is stored there or nowhere (never into a conversation saved or opened while it streamed).
 */
function useTurnTargets(chat: ChatStream, persistence: ConversationPersistence) {
  const targets = useRef(new Map<string, string | null>());
  useEffect(() => {
    let generating = chat.isGenerating;
    return chat.subscribe(() => {
      const { messages, isGenerating } = chat.getSnapshot();
      if (isGenerating && !generating) {
        const question = messages.findLast((m) => m.role === "user");
        if (question !== undefined) targets.current.set(question.id, persistence.conversationId);
      }
      generating = isGenerating;
    });
  }, [chat, persistence]);

  return (user: ChatMessage): string | null => {
    const target = targets.current.get(user.id) ?? null;
    targets.current.delete(user.id);
    return target;
  };
}

function useHistory(shell: HistoryShell): HistoryBinding {
  const { persistence, conversationId, isSaved } = useConversationPersistence();
  const [pendingNew, setPendingNew] = useState(false);
  const latest = useRef(shell);
  latest.current = shell;
  const takeTarget = useTurnTargets(shell.chat, persistence);

  useEffect(() => {
    if (!shell.historyOpen) setPendingNew(false);
  }, [shell.historyOpen]);

  const [actions] = useState(() =>
    make_history_actions({
      persistence,
      transcript: () => latest.current.chat.messages,
      model: () => latest.current.modelConfig?.active ?? overlayConstants.defaultModelName,
      loadMessages: (messages) => latest.current.chat.loadMessages(messages),
      openHistory: () => latest.current.setHistoryOpen(true),
      closeHistory: () => {
        setPendingNew(false);
        latest.current.setHistoryOpen(false);
      },
      setPendingNewConversation: setPendingNew,
      resetChat: () => latest.current.chat.reset(),
      clearComposer: () => latest.current.clearForNewConversation(),
    }),
  );

  const listConversations = (search?: string | null) => persistence.listConversations(search);

  return {
    persistTurn: (user, assistant) => persistence.persistTurn(user, assistant, takeTarget(user)),
    resetPersistence: () => persistence.reset(),
    isSaved,
    toggleSaved: () => void actions.toggle_saved(),
    requestNewConversation: actions.request_new_conversation,
    renderPanel: (placement) => {
      const dropdown = placement === "dropdown";
      return (
        <HistoryPanel
          listConversations={listConversations}
          onLoadConversation={(id) => void actions.open_stored_conversation(id)}
          onSaveAndLoad={(id) => void actions.save_and_open_conversation(id)}
          onDeleteConversation={actions.delete_stored_conversation}
          hasCurrentMessages={dropdown && shell.messages.length > 0 && !isSaved}
          currentConversationId={conversationId}
          pendingNewConversation={dropdown && pendingNew}
          onSaveAndNew={dropdown ? () => void actions.save_and_start_new() : undefined}
          onJustNew={dropdown ? actions.start_new_conversation : undefined}
          onCancelNew={dropdown ? () => latest.current.setHistoryOpen(false) : undefined}
        />
      );
    },
  };
}

export const historyPlugin: HistoryPlugin = { useHistory };
