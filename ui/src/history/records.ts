// The store's records as the history commands send and answer them (snake_case keys), and the
// page's own transcript entry (the chat view's record) they are mapped from and to.

import type { ChatMessage } from "../chat/types";

export type { ChatMessage };

export interface SaveMessagePayload {
  role: string;
  content: string;
  quoted_text: string | null;
  image_paths: string[] | null;
  thinking_content: string | null;
}

export interface StoredMessage {
  id: string;
  role: string;
  content: string;
  quoted_text: string | null;
  /** JSON text holding an array of paths. */
  image_paths: string | null;
  thinking_content: string | null;
  created_at: number;
}

export interface ConversationSummary {
  id: string;
  title: string | null;
  model: string;
  updated_at: number;
  message_count: number;
}
