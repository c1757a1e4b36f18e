export type StreamErrorKind = "NotRunning" | "ModelNotFound" | "Other";

export interface ChatMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
  quotedText?: string;
  imagePaths?: string[];
  thinkingContent?: string;
  errorKind?: string;
}

export type StreamChunk =
  | { type: "Token"; data: string }
  | { type: "ThinkingToken"; data: string }
  | { type: "Done" }
  | { type: "Cancelled" }
  | { type: "Error"; data: { kind: string; message: string } };

export type TurnCompleteCallback = (user: ChatMessage, assistant: ChatMessage) => unknown;
