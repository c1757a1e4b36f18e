import { describe, expect, it } from "vitest";
import { WorkerClient } from "../../../../src/views/markdown/workerClient";

// A worker that keeps what it was sent; the test answers for it.
class FakeWorker {
  sent: { id: number; text: string }[] = [];
  terminated = false;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  postMessage(message: { id: number; text: string }) {
    this.sent.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  answer(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
  fail() {
    this.onerror?.({ preventDefault() {} } as ErrorEvent);
  }
}

function client() {
  const worker = new FakeWorker();
  return { worker, client: new WorkerClient<{ text: string }, string>(() => worker as unknown as Worker, "test") };
}

describe("WorkerClient", () => {
  it("settles each call with the answer of its own id, whatever their order", async () => {
    const { worker, client: calls } = client();
    const first = calls.call({ text: "a" });
    const second = calls.call({ text: "b" });
    const [a, b] = worker.sent;
    worker.answer({ id: b.id, error: "bad input" });
    worker.answer({ id: a.id, result: "built a" });
    await expect(first).resolves.toBe("built a");
    await expect(second).rejects.toBe("bad input");
  });

  it("fails the waiting calls and every later one once the worker stops", async () => {
    const { worker, client: calls } = client();
    const waiting = calls.call({ text: "a" });
    worker.fail();
    await expect(waiting).rejects.toBe("the test worker stopped");
    expect(worker.terminated).toBe(true);
    expect(calls.available()).toBe(false);
    await expect(calls.call({ text: "b" })).rejects.toBe("no test worker");
  });

  it("fails at once where no worker can start", async () => {
    const calls = new WorkerClient<{ text: string }, string>(() => {
      throw new Error("no workers here");
    }, "test");
    expect(calls.available()).toBe(false);
    await expect(calls.call({ text: "a" })).rejects.toBe("no test worker");
  });
});
