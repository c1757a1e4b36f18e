export interface ChatMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
  quotedText?: string;
  imagePaths?: string[];
  thinkingContent?: string;
  errorKind?: string;
}

// The channel's messages are the host's record (host/commands.ts).
export type { StreamChunk } from "../host/commands";

export type TurnCompleteCallback = (user: ChatMessage, assistant: ChatMessage) => unknown;
