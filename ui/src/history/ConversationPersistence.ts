// Whether the transcript on screen is a stored conversation, and the store calls that save,
// append to, open, list and delete conversations. Page script thread only.

import { useState, useSyncExternalStore } from "react";
import { invoke as bridgeInvoke } from "../host/bridge";
import { fromStoredMessage, toSaveMessagePayload } from "./messageMappers";
import type { ChatMessage } from "../chat/types";
import type { ConversationSummary, Invoke } from "../host/commands";

/** Thrown when a show, a reset or another open replaced the state an answer was meant for. */
export const superseded = "superseded by a newer conversation state";

export class ConversationPersistence {
  private id: string | null = null;
  // Advanced by every change of the current conversation, so that late answers of save and load
  // calls made for an earlier state are not applied to the new one.
  private epoch = 0;
  private saving: Promise<void> | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly invoke: Invoke = bridgeInvoke) {}

  get conversationId(): string | null {
    return this.id;
  }

  get isSaved(): boolean {
    return this.id !== null;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Stores the transcript as a new conversation and asks for its title; nothing when saved. */
  save(messages: readonly ChatMessage[], model: string): Promise<void> {
    if (this.isSaved) return Promise.resolve();
    // A second save while the first runs would store the transcript twice.
    this.saving ??= this.saveNow(messages, model).finally(() => {
      this.saving = null;
    });
    return this.saving;
  }

  private async saveNow(messages: readonly ChatMessage[], model: string): Promise<void> {
    const epoch = this.epoch;
    const payload = messages.map(toSaveMessagePayload);
    const answer = await this.invoke("save_conversation", { messages: payload, model });
    if (epoch !== this.epoch) throw superseded;
    this.setId(answer.conversation_id);
    void this.invoke("generate_title", { conversationId: answer.conversation_id, messages: payload }).catch(
      () => {},
    );
  }

  /** Deletes the saved conversation; nothing when not saved. */
  async unsave(): Promise<void> {
    const id = this.id;
    if (id === null) return;
    await this.invoke("delete_conversation", { conversationId: id });
    if (this.id === id) this.setId(null);
  }

  /**
   * Appends a finished turn to `conversationId`: the conversation that was current when the
   * question was asked (the current one when not given). Nothing when that was none.
   */
  async persistTurn(
    user: ChatMessage,
    assistant: ChatMessage,
    conversationId: string | null = this.id,
  ): Promise<void> {
    if (conversationId === null) return;
    await Promise.all([
      this.invoke("persist_message", {
        conversationId,
        role: user.role,
        content: user.content,
        quotedText: user.quotedText ?? null,
        imagePaths: user.imagePaths ?? null,
        thinkingContent: null,
      }),
      this.invoke("persist_message", {
        conversationId,
        role: assistant.role,
        content: assistant.content,
        quotedText: assistant.quotedText ?? null,
        imagePaths: null,
        thinkingContent: assistant.thinkingContent ?? null,
      }),
    ]);
  }

  /**
   * Opens a stored conversation: `show` puts its messages on screen in the same step that makes
   * it current, so that the page renders the change once.
   */
  async loadConversation(id: string, show: (messages: ChatMessage[]) => void): Promise<void> {
    const epoch = this.epoch;
    const stored = await this.invoke("load_conversation", { conversationId: id });
    if (epoch !== this.epoch) throw superseded;
    show(stored.map(fromStoredMessage));
    this.setId(id);
  }

  async deleteConversation(id: string): Promise<void> {
    await this.invoke("delete_conversation", { conversationId: id });
  }

  async listConversations(search?: string | null): Promise<ConversationSummary[]> {
    const searchText = search == null || search === "" ? null : search;
    return await this.invoke("list_conversations", { search: searchText });
  }

  reset(): void {
    this.setId(null);
  }

  private setId(id: string | null): void {
    this.epoch += 1;
    if (this.id === id) return;
    this.id = id;
    for (const listener of this.listeners) listener();
  }
}

export interface PersistenceHandle {
  persistence: ConversationPersistence;
  conversationId: string | null;
  isSaved: boolean;
}

/** One holder for the component's lifetime, with its conversation id as render state. */
export function useConversationPersistence(invoke?: Invoke): PersistenceHandle {
  const [persistence] = useState(() => new ConversationPersistence(invoke));
  const conversationId = useSyncExternalStore(persistence.subscribe, () => persistence.conversationId);
  return { persistence, conversationId, isSaved: conversationId !== null };
}
