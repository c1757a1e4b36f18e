// Calls into one of the answer views' workers: each request carries an id, and its answer (a
// result or an error) settles the call with that id. The worker starts on the first call; when it
// cannot start, or stops, every call waiting on it fails and later calls fail at once.

type Waiter<Result> = { resolve: (result: Result) => void; reject: (error: unknown) => void };

export interface WorkerAnswer<Result> {
  id: number;
  result?: Result;
  error?: string;
}

export class WorkerClient<Request extends object, Result> {
  private worker: Worker | null | undefined;
  private nextId = 1;
  private readonly waiting = new Map<number, Waiter<Result>>();

  /** `start` makes the worker (its module URL must be written there, for the bundler to see). */
  constructor(
    private readonly start: () => Worker,
    private readonly name: string,
  ) {}

  /** Whether the worker runs, starting it if it has not been tried yet. */
  available(): boolean {
    return this.running() !== null;
  }

  call(request: Request): Promise<Result> {
    const worker = this.running();
    if (!worker) return Promise.reject(`no ${this.name} worker`);
    const id = this.nextId++;
    return new Promise<Result>((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      worker.postMessage({ ...request, id });
    });
  }

  private running(): Worker | null {
    if (this.worker !== undefined) return this.worker;
    try {
      this.worker = this.start();
    } catch {
      this.worker = null;
      return null;
    }
    this.worker.onmessage = (event: MessageEvent<WorkerAnswer<Result>>) => {
      const { id, result, error } = event.data;
      const waiter = this.waiting.get(id);
      this.waiting.delete(id);
      if (!waiter) return;
      if (result !== undefined) waiter.resolve(result);
      else waiter.reject(error);
    };
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.worker?.terminate();
      this.worker = null;
      for (const waiter of this.waiting.values()) waiter.reject(`the ${this.name} worker stopped`);
      this.waiting.clear();
    };
    return this.worker;
  }
}
