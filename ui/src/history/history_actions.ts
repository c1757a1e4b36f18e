// The overlay's history actions behind the chat header's buttons and the history panel.
// The dependencies are read through functions so that an action always sees the latest state.

import type { ConversationPersistence } from "./ConversationPersistence";
import type { ChatMessage } from "./records";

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
  toggle_saved: () => Promise<void>;
  request_new_conversation: () => void;
  open_stored_conversation: (id: string) => Promise<void>;
  save_and_open_conversation: (id: string) => Promise<void>;
  delete_stored_conversation: (id: string) => Promise<void>;
  save_and_start_new: () => Promise<void>;
  start_new_conversation: () => void;
}

export function make_history_actions(deps: HistoryActionDeps): HistoryActions {
  const { persistence } = deps;
  const save = () => persistence.save(deps.transcript(), deps.model());

  const start_new_conversation = () => {
    deps.resetChat();
    persistence.reset();
    deps.closeHistory();
    deps.clearComposer();
  };

  const open_stored_conversation = async (id: string) => {
    try {
      deps.loadMessages(await persistence.loadConversation(id));
    } catch {
      // The transcript and the saved state stay as they were.
    }
    deps.closeHistory();
  };

  return {
    toggle_saved: async () => {
      try {
        await (persistence.isSaved ? persistence.unsave() : save());
      } catch {
        // The header's button shows whichever state resulted.
      }
    },
    request_new_conversation: () => {
      if (!persistence.isSaved && deps.transcript().length > 0) {
        deps.setPendingNewConversation(true);
        deps.openHistory();
      } else {
        start_new_conversation();
      }
    },
    open_stored_conversation,
    save_and_open_conversation: async (id: string) => {
      try {
        await save();
      } catch {
        return;
      }
      await open_stored_conversation(id);
    },
    delete_stored_conversation: async (id: string) => {
      await persistence.deleteConversation(id);
      if (persistence.conversationId === id) persistence.reset();
    },
    save_and_start_new: async () => {
      try {
        await save();
      } catch {
        return;
      }
      start_new_conversation();
    },
    start_new_conversation,
  };
}
