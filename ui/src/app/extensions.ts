// The seams where the slash commands and the history panel plug into the shell. Each has a
// pass-through default so the shell works alone: a text without triggers is a plain request,
// and the history actions do nothing beyond starting a new conversation.
import type { KeyboardEvent, ReactNode } from "react";
import type { ChatMessage } from "../chat/types";
import type { ChatStream } from "../chat/ChatStream";
import type { AttachedImage } from "../composer/attachments";
import type { ThemeId } from "./constants";
import type { TextSpan } from "../chat/triggerSpans";

export interface ModelConfig {
  active: string;
  all: string[];
}

/** A running screen capture: the shell abandons it on stop, hide and show. */
export interface CaptureTicket {
  /** True once the stop button, a hide or a show abandoned the capture. */
  readonly abandoned: boolean;
  /** Clears the pending state (flag, message, the parked capture); the capture's result is then used or dropped. */
  close(): void;
  /** Failure path: clears the pending state and puts the query and the quote back. */
  restore(): void;
}

/** What the submit pipeline hands to the slash-command steps. */
export interface SubmitContext {
  readonly quotedSelection: string | null;
  readonly apiKeyPresent: boolean;
  attachments(): AttachedImage[];
  setErrorNotice(text: string | null): void;
  setSuccessNotice(text: string | null): void;
  /** Applies the theme and stores its id under the theme key. */
  setTheme(theme: ThemeId): void;
  setApiKeyPresent(present: boolean): void;
  setQuery(text: string): void;
  setQuotedSelection(text: string | null): void;
  resetTextBoxHeight(): void;
  /** Clears query, quote and text-box height in one step. */
  clearComposer(): void;
  /** Releases every attachment's object address and empties the list. */
  clearAttachments(): void;
  /** Parks a screen capture: sets the pending flag and message and clears query and quote. */
  beginCapture(query: string, context: string | undefined, pendingMessage: ChatMessage): CaptureTicket;
  ask(text: string, quote?: string, imagePaths?: string[], think?: boolean, promptOverride?: string): void;
}

export interface ParsedCommands {
  /** Triggers found, in order of first appearance. */
  found: string[];
  /** The text without the trigger tokens. */
  message: string;
}

/** State the composer's suggestion list works on. */
export interface SuggestionInput {
  query: string;
  setQuery(text: string): void;
  busy: boolean;
  focusTextBox(): void;
}

export interface SuggestionBinding {
  /** The list to show above the row, or null. */
  panel: ReactNode;
  /** Whether a list is open (Escape and Enter go to it first). */
  open: boolean;
  /** Key handling while the list is open; answers true when it consumed the key. */
  onKeyDown(event: KeyboardEvent<HTMLTextAreaElement>): boolean;
  /** Called on every edit of the text box. */
  onEdit(): void;
}

export interface SlashCommandPlugin {
  /** Known triggers in table order (highlighting in the text box and the transcript). */
  triggers: readonly string[];
  parseCommandTokens(text: string): ParsedCommands;
  hasPromptTemplate(trigger: string): boolean;
  expandPromptTemplate(trigger: string, message: string, quote: string | undefined): string | undefined;
  runThemeCommand(message: string, ctx: SubmitContext): void;
  runKeyCommand(message: string, ctx: SubmitContext): void;
  runScreenSubmission(text: string, think: boolean, ctx: SubmitContext): void;
  /** Pieces for the text box's mirror. */
  findTriggerSpans(text: string): TextSpan[];
  /** A React hook run by the composer on every render. */
  useSuggestions(input: SuggestionInput): SuggestionBinding;
}

const noSuggestions: SuggestionBinding = { panel: null, open: false, onKeyDown: () => false, onEdit: () => {} };

export const passThroughCommands: SlashCommandPlugin = {
  triggers: [],
  parseCommandTokens: (text) => ({ found: [], message: text }),
  hasPromptTemplate: () => false,
  expandPromptTemplate: () => undefined,
  runThemeCommand: () => {},
  runKeyCommand: () => {},
  runScreenSubmission: () => {},
  findTriggerSpans: (text) => (text === "" ? [] : [{ text, trigger: false }]),
  useSuggestions: () => noSuggestions,
};

/** What the shell gives the history actions. */
export interface HistoryShell {
  chat: ChatStream;
  messages: ChatMessage[];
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
  /** The panel for the bar layout or the chat layout's dropdown, or null. */
  renderPanel(placement: HistoryPlacement): ReactNode;
}

export interface HistoryPlugin {
  /** A React hook run by OverlayApp on every render. */
  useHistory(shell: HistoryShell): HistoryBinding;
}

/** The onboarding screens that replace the whole overlay while a stage is set. */
export interface OnboardingPlugin {
  render(stage: string, finish: () => void): ReactNode;
}

export const noHistory: HistoryPlugin = {
  useHistory: (shell) => ({
    persistTurn: () => {},
    resetPersistence: () => {},
    isSaved: false,
    toggleSaved: () => {},
    requestNewConversation: () => {
      shell.chat.reset();
      shell.clearForNewConversation();
    },
    renderPanel: () => null,
  }),
};
