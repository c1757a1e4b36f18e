// A scripted stand-in for the host bridge, for page tests. Self-contained (no imports, no outer
// names) so that Playwright can inject it with page.addInitScript(installFakeBridge).
// Tests reach it as window.__fakeHost: script commands with handle(), read the call log, emit
// events and send on channels.

/** @param {unknown} [options] */
export function installFakeBridge(options) {
  const target = /** @type {any} */ (globalThis);
  const settings = /** @type {{ defaults?: boolean }} */ (options ?? {});
  const callbacks = new Map();
  const listeners = new Map();
  const handlers = new Map();
  const calls = [];
  const waiters = [];
  let nextCallback = 1;
  let nextListener = 1;

  const wake = () => {
    for (const waiter of [...waiters]) {
      if (waiter.test()) {
        waiters.splice(waiters.indexOf(waiter), 1);
        waiter.resolve();
      }
    }
  };

  const deliver = (id, message) => {
    const callback = callbacks.get(id);
    if (!callback) return false;
    if (callback.once) callbacks.delete(id);
    callback.fn(message);
    return true;
  };

  const emit = (event, payload) => {
    for (const [id, listener] of [...listeners]) {
      if (listener.event === event) deliver(listener.handler, { event, id, payload });
    }
  };

  const builtins = {
    "plugin:event|listen": (args) => {
      const id = nextListener++;
      listeners.set(id, { event: args.event, handler: args.handler });
      return id;
    },
    "plugin:event|unlisten": (args) => {
      listeners.delete(args.eventId);
      return null;
    },
    "plugin:event|emit": (args) => {
      emit(args.event, args.payload);
      return null;
    },
  };

  const defaults = {
    get_model_config: () => ({ active: "test-model", all: ["test-model"] }),
    get_api_key_status: () => true,
  };

  const host = {
    calls,
    /** Scripts a command: fn(args, host) answers a value, a promise, or throws the error text. */
    handle(cmd, fn) {
      handlers.set(cmd, fn);
    },
    unhandle(cmd) {
      handlers.delete(cmd);
    },
    emit,
    /** Sends a message on the channel passed as args[key] of a recorded call. */
    send(channel, message) {
      const id = channel && typeof channel === "object" ? channel.__channel : channel;
      return deliver(id, message);
    },
    callsOf(cmd) {
      return calls.filter((call) => call.cmd === cmd);
    },
    lastCall(cmd) {
      const list = calls.filter((call) => call.cmd === cmd);
      return list[list.length - 1];
    },
    listenerCount(event) {
      return [...listeners.values()].filter((listener) => listener.event === event).length;
    },
    /** Resolves once `count` calls of `cmd` have been made. */
    waitForCalls(cmd, count = 1) {
      return new Promise((resolve) => {
        const waiter = { test: () => calls.filter((call) => call.cmd === cmd).length >= count, resolve };
        if (waiter.test()) resolve();
        else waiters.push(waiter);
      });
    },
    clearCalls() {
      calls.length = 0;
    },
  };

  target.__fakeHost = host;
  target.__TOVRA__ = {
    invoke(cmd, args = {}) {
      // The real bridge posts JSON text: channels become {"__channel": id} on the way.
      const sent = JSON.parse(JSON.stringify(args ?? {}));
      calls.push({ cmd, args: sent, at: Date.now() });
      wake();
      const handler =
        handlers.get(cmd) ?? builtins[cmd] ?? (settings.defaults === false ? undefined : defaults[cmd]);
      if (!handler) {
        if (cmd.startsWith("plugin:") || settings.defaults === false) {
          return cmd.startsWith("plugin:window|") ? Promise.resolve(null) : Promise.reject(`Command ${cmd} not found`);
        }
        return Promise.resolve(null);
      }
      try {
        return Promise.resolve(handler(sent, host)).then((value) => (value === undefined ? null : value));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    transformCallback(fn, once = false) {
      const id = nextCallback++;
      callbacks.set(id, { fn, once });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    deliver,
  };
  return host;
}
