export interface FakeCall {
  cmd: string;
  args: Record<string, any>;
  at: number;
}

export interface FakeHost {
  calls: FakeCall[];
  handle(cmd: string, fn: (args: Record<string, any>, host: FakeHost) => unknown): void;
  unhandle(cmd: string): void;
  emit(event: string, payload: unknown): void;
  send(channel: unknown, message: unknown): boolean;
  callsOf(cmd: string): FakeCall[];
  lastCall(cmd: string): FakeCall | undefined;
  listenerCount(event: string): number;
  waitForCalls(cmd: string, count?: number): Promise<void>;
  clearCalls(): void;
}

export function installFakeBridge(options?: { defaults?: boolean }): FakeHost;
