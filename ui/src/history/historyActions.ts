// The overlay's history actions behind the chat header's buttons and the history panel.
// The dependencies are read through functions so that an action always sees the latest state.

import type { ConversationPersistence } from "./ConversationPersistence";
import type { ChatMessage } from "../chat/types";

export interface HistoryActionDeps {
  persistence: ConversationPersistence;
  /** The chat view's transcript as it is now. */
  transcript: () => readonly ChatMessage[];
  /** The active model, or the default name when no model configuration is known. */
  model: () => string;
  loadMessages: (messages: ChatMessage[]) => void;
  openHistory: () => void;
  /** Closing the history also clears the pending new-conversation confirmation. */
  closeHistory: () => void;
  setPendingNewConversation: (pending: boolean) => void;
  /** The chat view's reset, which also resets the engine's conversation context. */
  resetChat: () => void;
  /**
   * Clears the query, the attachments, the pending submission, a running screen capture
   * (abandoned), the pending message and the success notice; the quote and the error notice stay.
   */
  clearComposer: () => void;
}

export interface HistoryActions {
  toggleSaved: () => Promise<void>;
  requestNewConversation: () => void;
  openStoredConversation: (id: string) => Promise<void>;
  saveAndOpenConversation: (id: string) => Promise<void>;
  deleteStoredConversation: (id: string) => Promise<void>;
  saveAndStartNew: () => Promise<void>;
  startNewConversation: () => void;
}

export function makeHistoryActions(deps: HistoryActionDeps): HistoryActions {
  const { persistence } = deps;
  const save = () => persistence.save(deps.transcript(), deps.model());

  const startNewConversation = () => {
    deps.resetChat();
    persistence.reset();
    deps.closeHistory();
    deps.clearComposer();
  };

  const openStoredConversation = async (id: string) => {
    try {
      await persistence.loadConversation(id, (messages) => {
        deps.loadMessages(messages);
        deps.closeHistory();
      });
    } catch {
      // The transcript and the saved state stay as they were.
      deps.closeHistory();
    }
  };

  return {
    toggleSaved: async () => {
      try {
        await (persistence.isSaved ? persistence.unsave() : save());
      } catch {
        // The header's button shows whichever state resulted.
      }
    },
    requestNewConversation: () => {
      if (!persistence.isSaved && deps.transcript().length > 0) {
        deps.setPendingNewConversation(true);
        deps.openHistory();
      } else {
        startNewConversation();
      }
    },
    openStoredConversation,
    saveAndOpenConversation: async (id: string) => {
      try {
        await save();
      } catch {
        return;
      }
      await openStoredConversation(id);
    },
    deleteStoredConversation: async (id: string) => {
      await persistence.deleteConversation(id);
      if (persistence.conversationId === id) persistence.reset();
    },
    saveAndStartNew: async () => {
      try {
        await save();
      } catch {
        return;
      }
      startNewConversation();
    },
    startNewConversation,
  };
}
