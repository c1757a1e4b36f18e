// The page's side of the host bridge (window.__TOVRA__, injected by the host at document start).
// Everything on the page reaches the host through this module, never through the global itself.
import type { ArgumentList, CommandAnswer, CommandName } from "./commands";

export interface TovraBridgeGlobal {
  invoke(cmd: string, args?: object): Promise<unknown>;
  transformCallback(fn: (message: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __TOVRA__?: TovraBridgeGlobal;
  }
}

function bridge(): TovraBridgeGlobal {
  const found = window.__TOVRA__;
  if (!found) throw "host bridge is not available";
  return found;
}

/** Calls a host command (commands.ts); rejects with the host's error text (always a string). */
export async function invoke<C extends CommandName>(cmd: C, ...args: ArgumentList<C>): Promise<CommandAnswer<C>> {
  try {
    return (await bridge().invoke(cmd, args[0] ?? {})) as CommandAnswer<C>;
  } catch (error) {
    throw errorText(error);
  }
}

/** A rejection's reason as the page shows it: text as it comes, else its message. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && "message" in error) return String(error.message);
  return String(error);
}

/** A channel argument: messages the host sends on it reach `onmessage` in order. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    this.id = bridge().transformCallback((message) => this.onmessage(message as T));
  }

  close(): void {
    bridge().unregisterCallback(this.id);
  }

  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }
}

export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => Promise<void>;

/** Registers a listener for a host event; the answer removes it again. */
export async function listen<T>(event: string, handler: (event: HostEvent<T>) => void): Promise<Unlisten> {
  const callbackId = bridge().transformCallback((message) => handler(message as HostEvent<T>));
  let eventId: number;
  try {
    eventId = await invoke("plugin:event|listen", { event, handler: callbackId });
  } catch (error) {
    bridge().unregisterCallback(callbackId);
    throw error;
  }
  return async () => {
    bridge().unregisterCallback(callbackId);
    await invoke("plugin:event|unlisten", { event, eventId });
  };
}

/** The calling window ("main"). */
export const currentWindow = {
  hide: () => invoke("plugin:window|hide"),
  minimize: () => invoke("plugin:window|minimize"),
  startDragging: () => invoke("plugin:window|start_dragging"),
  setSize: (width: number, height: number) => invoke("plugin:window|set_size", { width, height }),
};

/** The address under which the host serves a stored file. */
export function assetUrl(path: string): string {
  return "asset://localhost/" + encodeURIComponent(path);
}
