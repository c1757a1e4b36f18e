// The history panel and the history actions as the overlay shell uses them.

import { useEffect, useRef, useState, type ReactNode } from "react";
import type { ChatStream } from "../chat/ChatStream";
import type { ModelConfig } from "../host/commands";
import { useConversationPersistence, type ConversationPersistence } from "./ConversationPersistence";
import { makeHistoryActions } from "./historyActions";
import { HistoryPanel } from "./HistoryPanel";
import type { ChatMessage } from "../chat/types";

/** The model a conversation is saved with while no model configuration is known. */
export const defaultModelName = "gemma4:e2b";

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

/** What the shell gives the history actions. */
export interface HistoryShell {
  chat: ChatStream;
  hasMessages: boolean;
  isGenerating: boolean;
  modelConfig: ModelConfig | null;
  historyOpen: boolean;
  setHistoryOpen(open: boolean): void;
  /**
   * The shell's part of starting a new conversation: closes the history, clears the query,
   * drops attachments, the pending submission and a running capture, clears the success
   * notice. The caller resets the chat stream and the persistence first.
   */
  clearForNewConversation(): void;
}

export type HistoryPlacement = "bar" | "dropdown";

export interface HistoryBinding {
  /** The chat stream's turn-complete callback. */
  persistTurn(user: ChatMessage, assistant: ChatMessage): unknown;
  /** Forgets the current conversation (every show). */
  resetPersistence(): void;
  isSaved: boolean;
  toggleSaved(): void;
  requestNewConversation(): void;
  /** The panel for the bar layout or the chat layout's dropdown. */
  renderPanel(placement: HistoryPlacement): ReactNode;
}

/** The history of the overlay: saving, opening and starting conversations, and the panel. */
export function useHistory(shell: HistoryShell): HistoryBinding {
  const { persistence, conversationId, isSaved } = useConversationPersistence();
  const [pendingNew, setPendingNew] = useState(false);
  const latest = useRef(shell);
  latest.current = shell;
  const takeTarget = useTurnTargets(shell.chat, persistence);

  useEffect(() => {
    if (!shell.historyOpen) setPendingNew(false);
  }, [shell.historyOpen]);

  const [actions] = useState(() =>
    makeHistoryActions({
      persistence,
      transcript: () => latest.current.chat.messages,
      model: () => latest.current.modelConfig?.active ?? defaultModelName,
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
    toggleSaved: () => void actions.toggleSaved(),
    requestNewConversation: actions.requestNewConversation,
    renderPanel: (placement) => {
      const dropdown = placement === "dropdown";
      return (
        <HistoryPanel
          listConversations={listConversations}
          onLoadConversation={(id) => void actions.openStoredConversation(id)}
          onSaveAndLoad={(id) => void actions.saveAndOpenConversation(id)}
          onDeleteConversation={actions.deleteStoredConversation}
          hasCurrentMessages={dropdown && shell.hasMessages && !isSaved}
          currentConversationId={conversationId}
          pendingNewConversation={dropdown && pendingNew}
          onSaveAndNew={dropdown ? () => void actions.saveAndStartNew() : undefined}
          onJustNew={dropdown ? actions.startNewConversation : undefined}
          onCancelNew={dropdown ? () => latest.current.setHistoryOpen(false) : undefined}
        />
      );
    },
  };
}

