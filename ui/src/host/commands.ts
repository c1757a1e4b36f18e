// Every host command the page calls: its name on the wire, its arguments and its answer, with the
// records they carry. Calls go through `invoke` (bridge.ts), typed by this map, so a misspelt
// name or a wrong argument shape fails to compile. Top-level argument keys are camelCase; the
// records inside arguments and answers use the store's snake_case keys.
import type { Channel } from "./bridge";
import type { OutlineBox } from "./windowOutline";

/** One message on an `ask_ollama` channel. */
export type StreamChunk =
  | { type: "Token"; data: string }
  | { type: "ThinkingToken"; data: string }
  | { type: "Done" }
  | { type: "Cancelled" }
  | { type: "Error"; data: { kind: string; message: string } };

export interface ModelConfig {
  active: string;
  all: string[];
}

/** One chat turn as the page sends it for storage. */
export interface SaveMessagePayload {
  role: string;
  content: string;
  quoted_text: string | null;
  image_paths: string[] | null;
  thinking_content: string | null;
}

export interface SaveConversationResponse {
  conversation_id: string;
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

/** An image the host read from the clipboard. */
export interface ClipboardImage {
  type: string;
  /** The bytes in standard Base64. */
  data: string;
}

/** The arguments of a command that takes none. */
export type NoArgs = Record<string, never>;

interface Command<Args, Answer> {
  args: Args;
  answer: Answer;
}

export interface HostCommands {
  // engine
  ask_ollama: Command<
    {
      message: string;
      quotedText: string | null;
      imagePaths: string[] | null;
      think: boolean;
      onEvent: Channel<StreamChunk>;
    },
    null
  >;
  generate_title: Command<{ conversationId: string; messages: SaveMessagePayload[] }, null>;
  cancel_generation: Command<NoArgs, null>;
  reset_conversation: Command<NoArgs, null>;
  get_model_config: Command<NoArgs, ModelConfig>;
  get_api_key_status: Command<NoArgs, boolean>;
  /** Answers the notice to show. */
  set_openrouter_api_key: Command<{ apiKey: string }, string>;
  // store
  save_conversation: Command<{ messages: SaveMessagePayload[]; model: string }, SaveConversationResponse>;
  persist_message: Command<
    {
      conversationId: string;
      role: string;
      content: string;
      quotedText: string | null;
      imagePaths: string[] | null;
      thinkingContent: string | null;
    },
    null
  >;
  list_conversations: Command<{ search: string | null }, ConversationSummary[]>;
  load_conversation: Command<{ conversationId: string }, StoredMessage[]>;
  delete_conversation: Command<{ conversationId: string }, null>;
  // overlay and onboarding
  notify_frontend_ready: Command<NoArgs, null>;
  notify_overlay_hidden: Command<NoArgs, null>;
  set_window_frame: Command<{ x: number; y: number; width: number; height: number }, null>;
  finish_onboarding: Command<NoArgs, null>;
  /** Never answers: the process restarts. */
  quit_and_relaunch: Command<NoArgs, null>;
  check_accessibility_permission: Command<NoArgs, boolean>;
  check_screen_recording_tcc_granted: Command<NoArgs, boolean>;
  open_accessibility_settings: Command<NoArgs, null>;
  open_screen_recording_settings: Command<NoArgs, null>;
  request_screen_recording_access: Command<NoArgs, null>;
  // images
  /** Answers the PNG's Base64. */
  capture_screenshot_command: Command<NoArgs, string>;
  /** Answers the stored image's path. */
  capture_full_screen_command: Command<NoArgs, string>;
  /** Answers the stored image's path. */
  save_image_command: Command<{ imageDataBase64: string }, string>;
  remove_image_command: Command<{ path: string }, null>;
  // the host's built-in commands
  "plugin:event|listen": Command<{ event: string; handler: number }, number>;
  "plugin:event|unlisten": Command<{ event: string; eventId: number }, null>;
  "plugin:window|hide": Command<NoArgs, null>;
  "plugin:window|minimize": Command<NoArgs, null>;
  "plugin:window|start_dragging": Command<NoArgs, null>;
  "plugin:window|set_size": Command<{ width: number; height: number }, null>;
  "plugin:clipboard|read_images": Command<NoArgs, ClipboardImage[]>;
  "plugin:drop|read_images": Command<NoArgs, ClipboardImage[]>;
  "plugin:shape|set_outline": Command<{ boxes: OutlineBox[] }, null>;
}

/**
 * The back end's commands that the page never calls, so they have no entry above: the image
 * sweep runs in the back end itself (at start-up and every hour), and the page asks
 * `check_screen_recording_tcc_granted` for the screen-recording permission instead. The
 * contract test (tests/integration/app) checks every other back-end command against the map.
 */
export type UncalledCommands = "cleanup_orphaned_images_command" | "check_screen_recording_permission";

export type CommandName = keyof HostCommands;
export type CommandArgs<C extends CommandName> = HostCommands[C]["args"];
export type CommandAnswer<C extends CommandName> = HostCommands[C]["answer"];

/** A call's arguments after the name: none for a command that takes none. */
export type ArgumentList<C extends CommandName> = C extends CommandName
  ? CommandArgs<C> extends NoArgs
    ? []
    : [args: CommandArgs<C>]
  : never;

/** The shape of `invoke`; a test passes its own where a module takes one. */
export type Invoke = <C extends CommandName>(cmd: C, ...args: ArgumentList<C>) => Promise<CommandAnswer<C>>;
