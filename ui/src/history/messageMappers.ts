// Mapping the transcript's entries to the store's records and back.

import type { ChatMessage } from "../chat/types";
import type { SaveMessagePayload, StoredMessage } from "../host/commands";

export function toSaveMessagePayload(message: ChatMessage): SaveMessagePayload {
  return {
    role: message.role,
    content: message.content,
    quoted_text: message.quotedText ?? null,
    image_paths: message.imagePaths ?? null,
    thinking_content: message.thinkingContent ?? null,
  };
}

/** The paths of a stored `image_paths` text; text that is not a list of strings gives none. */
export function parseImagePaths(text: string | null | undefined): string[] | undefined {
  if (text == null || text === "") return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (!Array.isArray(parsed)) return undefined;
  const paths = parsed.filter((p): p is string => typeof p === "string");
  return paths.length > 0 ? paths : undefined;
}

export function fromStoredMessage(stored: StoredMessage): ChatMessage {
  // The store only ever holds the two roles the transcript writes.
  const role = stored.role as ChatMessage["role"];
  const message: ChatMessage = { id: stored.id, role, content: stored.content };
  if (stored.quoted_text != null) message.quotedText = stored.quoted_text;
  const paths = parseImagePaths(stored.image_paths);
  if (paths !== undefined) message.imagePaths = paths;
  if (stored.thinking_content != null) message.thinkingContent = stored.thinking_content;
  return message;
}
