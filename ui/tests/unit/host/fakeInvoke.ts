// A scripted stand-in for the host's invoke: records every call and answers from handlers,
// optionally held back until the test releases them.
import type { CommandName, Invoke } from "../../../src/host/commands";

export interface Call {
  cmd: CommandName;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export class FakeInvoke {
  readonly calls: Call[] = [];
  private readonly handlers = new Map<CommandName, Handler>();
  private readonly held = new Map<CommandName, Array<() => void>>();
  private readonly holding = new Set<CommandName>();

  on(cmd: CommandName, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  /** Later calls of cmd wait until release(cmd). */
  hold(cmd: CommandName): this {
    this.holding.add(cmd);
    return this;
  }

  release(cmd: CommandName): void {
    this.holding.delete(cmd);
    for (const go of this.held.get(cmd) ?? []) go();
    this.held.delete(cmd);
  }

  named(cmd: CommandName): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  // Answers whatever the test scripted, so a test can also hand the page an answer of the wrong shape.
  invoke = ((cmd: CommandName, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push({ cmd, args });
    const answer = () => {
      const handler = this.handlers.get(cmd);
      return handler === undefined ? null : handler(args);
    };
    if (!this.holding.has(cmd)) return new Promise((resolve) => resolve(answer()));
    return new Promise((resolve, reject) => {
      const list = this.held.get(cmd) ?? [];
      list.push(() => {
        try {
          resolve(answer());
        } catch (error) {
          reject(error);
        }
      });
      this.held.set(cmd, list);
    });
  }) as Invoke;
}

export const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
