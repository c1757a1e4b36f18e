import { describe, expect, it, vi } from "vitest";
import { ConversationPersistence } from "../../../src/history/ConversationPersistence";
import { makeHistoryActions, type HistoryActionDeps } from "../../../src/history/historyActions";
import type { ChatMessage } from "../../../src/chat/types";
import { FakeInvoke, flush } from "../host/fakeInvoke";

const user: ChatMessage = { id: "u1", role: "user", content: "q?", quotedText: "sel", imagePaths: ["C:\\i.jpg"] };
const answer: ChatMessage = { id: "a1", role: "assistant", content: "a!", thinkingContent: "hmm" };
const transcript = [user, answer];

function savingFake(id = "c-1") {
  return new FakeInvoke().on("save_conversation", () => ({ conversation_id: id }));
}

describe("ConversationPersistence", () => {
  it("saves the mapped transcript, then asks for a title without waiting", async () => {
    const fake = savingFake().hold("generate_title");
    const persistence = new ConversationPersistence(fake.invoke);
    await persistence.save(transcript, "model-x");

    expect(persistence.conversationId).toBe("c-1");
    const payload = [
      { role: "user", content: "q?", quoted_text: "sel", image_paths: ["C:\\i.jpg"], thinking_content: null },
      { role: "assistant", content: "a!", quoted_text: null, image_paths: null, thinking_content: "hmm" },
    ];
    expect(fake.calls).toEqual([
      { cmd: "save_conversation", args: { messages: payload, model: "model-x" } },
      { cmd: "generate_title", args: { conversationId: "c-1", messages: payload } },
    ]);
  });

  it("does nothing when saving a saved conversation, and saves once when asked twice at once", async () => {
    const fake = savingFake().hold("save_conversation");
    const persistence = new ConversationPersistence(fake.invoke);
    const first = persistence.save(transcript, "m");
    const second = persistence.save(transcript, "m");
    fake.release("save_conversation");
    await Promise.all([first, second]);
    await persistence.save(transcript, "m");
    expect(fake.named("save_conversation")).toHaveLength(1);
  });

  it("passes a failed save on and stays unsaved; a failed title is ignored", async () => {
    const failing = new FakeInvoke().on("save_conversation", () => {
      throw "disk I/O error";
    });
    const persistence = new ConversationPersistence(failing.invoke);
    await expect(persistence.save(transcript, "m")).rejects.toBe("disk I/O error");
    expect(persistence.isSaved).toBe(false);

    const untitled = savingFake().on("generate_title", () => {
      throw "ollama down";
    });
    const other = new ConversationPersistence(untitled.invoke);
    await other.save(transcript, "m");
    await flush();
    expect(other.isSaved).toBe(true);
  });

  it("drops a save answer that arrives after a reset", async () => {
    const fake = savingFake().hold("save_conversation");
    const persistence = new ConversationPersistence(fake.invoke);
    const saving = persistence.save(transcript, "m");
    persistence.reset();
    fake.release("save_conversation");
    await expect(saving).rejects.toBeDefined();
    expect(persistence.conversationId).toBeNull();
    expect(fake.named("generate_title")).toHaveLength(0);
  });

  it("stores a turn as two concurrent calls, user first, into the given conversation", async () => {
    const fake = savingFake().hold("persist_message");
    const persistence = new ConversationPersistence(fake.invoke);
    await persistence.save([], "m");
    const storing = persistence.persistTurn(user, answer);
    expect(fake.named("persist_message").map((c) => c.args)).toEqual([
      { conversationId: "c-1", role: "user", content: "q?", quotedText: "sel", imagePaths: ["C:\\i.jpg"], thinkingContent: null },
      { conversationId: "c-1", role: "assistant", content: "a!", quotedText: null, imagePaths: null, thinkingContent: "hmm" },
    ]);
    fake.release("persist_message");
    await storing;
  });

  it.each([
    ["asked while unsaved", null],
    ["no conversation", undefined],
  ])("stores nothing for a turn %s", async (_name, target) => {
    const fake = new FakeInvoke();
    const persistence = new ConversationPersistence(fake.invoke);
    await persistence.persistTurn(user, answer, target);
    expect(fake.named("persist_message")).toHaveLength(0);
  });

  it("a turn asked while unsaved is not stored into a conversation saved meanwhile", async () => {
    const fake = savingFake();
    const persistence = new ConversationPersistence(fake.invoke);
    const askedIn = persistence.conversationId;
    await persistence.save(transcript, "m");
    await persistence.persistTurn(user, answer, askedIn);
    expect(fake.named("persist_message")).toHaveLength(0);
  });

  it("loads a conversation, maps its messages and makes it current", async () => {
    const fake = new FakeInvoke().on("load_conversation", () => [
      { id: "s1", role: "user", content: "x", quoted_text: null, image_paths: '["p.jpg"]', thinking_content: null, created_at: 1 },
    ]);
    const persistence = new ConversationPersistence(fake.invoke);
    // The messages are shown in the same step that makes the conversation current: one render.
    const steps: unknown[] = [];
    persistence.subscribe(() => steps.push(`current ${persistence.conversationId}`));
    await persistence.loadConversation("c-9", (messages) => steps.push(messages));
    expect(steps).toEqual([[{ id: "s1", role: "user", content: "x", imagePaths: ["p.jpg"] }], "current c-9"]);
    expect(persistence.conversationId).toBe("c-9");
    expect(fake.calls[0]).toEqual({ cmd: "load_conversation", args: { conversationId: "c-9" } });
  });

  it("keeps the current conversation when loading fails or is overtaken by a reset", async () => {
    const failing = new FakeInvoke().on("load_conversation", () => {
      throw "no such conversation";
    });
    const persistence = new ConversationPersistence(failing.invoke);
    const show = vi.fn();
    await expect(persistence.loadConversation("c-9", show)).rejects.toBe("no such conversation");
    expect(persistence.conversationId).toBeNull();

    const slow = new FakeInvoke().on("load_conversation", () => []).hold("load_conversation");
    const other = new ConversationPersistence(slow.invoke);
    const loading = other.loadConversation("c-9", show);
    other.reset();
    slow.release("load_conversation");
    await expect(loading).rejects.toBeDefined();
    expect(other.conversationId).toBeNull();
    expect(show).not.toHaveBeenCalled();
  });

  it("unsave deletes the conversation; a failure keeps it saved", async () => {
    let fail = true;
    const fake = savingFake().on("delete_conversation", () => {
      if (fail) throw "database is locked";
      return null;
    });
    const persistence = new ConversationPersistence(fake.invoke);
    await persistence.save(transcript, "m");
    await expect(persistence.unsave()).rejects.toBe("database is locked");
    expect(persistence.conversationId).toBe("c-1");
    fail = false;
    await persistence.unsave();
    expect(persistence.conversationId).toBeNull();
    expect(fake.named("delete_conversation").at(-1)!.args).toEqual({ conversationId: "c-1" });
  });

  it.each([
    [undefined, null],
    ["", null],
    ["abc", "abc"],
  ])("lists with search %j as %j", async (search, sent) => {
    const fake = new FakeInvoke().on("list_conversations", () => []);
    await new ConversationPersistence(fake.invoke).listConversations(search);
    expect(fake.calls[0].args).toEqual({ search: sent });
  });

  it("tells subscribers when the current conversation changes", async () => {
    const persistence = new ConversationPersistence(savingFake().invoke);
    const listener = vi.fn();
    persistence.subscribe(listener);
    await persistence.save(transcript, "m");
    persistence.reset();
    persistence.reset();
    expect(listener).toHaveBeenCalledTimes(2);
  });
});

describe("history actions", () => {
  function setup(fake: FakeInvoke, messages: ChatMessage[] = transcript) {
    const persistence = new ConversationPersistence(fake.invoke);
    const log: string[] = [];
    const deps: HistoryActionDeps = {
      persistence,
      transcript: () => messages,
      model: () => "model-x",
      loadMessages: (loaded) => log.push(`load ${loaded.length}`),
      openHistory: () => log.push("open history"),
      closeHistory: () => log.push("close history"),
      setPendingNewConversation: (p) => log.push(`pending new ${p}`),
      resetChat: () => log.push("reset chat"),
      clearComposer: () => log.push("clear composer"),
    };
    return { persistence, log, actions: makeHistoryActions(deps) };
  }

  it("toggleSaved saves with the model, then removes from history", async () => {
    const fake = savingFake();
    const { persistence, actions } = setup(fake);
    await actions.toggleSaved();
    expect(fake.named("save_conversation")[0].args.model).toBe("model-x");
    expect(persistence.isSaved).toBe(true);
    await actions.toggleSaved();
    expect(persistence.isSaved).toBe(false);
    expect(fake.named("delete_conversation")).toHaveLength(1);
  });

  it("toggleSaved swallows a failure", async () => {
    const fake = new FakeInvoke().on("save_conversation", () => {
      throw "full";
    });
    const { persistence, actions } = setup(fake);
    await actions.toggleSaved();
    expect(persistence.isSaved).toBe(false);
  });

  it("requestNewConversation asks first for an unsaved transcript", () => {
    const { log, actions } = setup(new FakeInvoke());
    actions.requestNewConversation();
    expect(log).toEqual(["pending new true", "open history"]);
  });

  it.each([
    ["an empty transcript", [] as ChatMessage[], false],
    ["a saved transcript", transcript, true],
  ])("requestNewConversation starts at once with %s", async (_name, messages, saved) => {
    const { persistence, log, actions } = setup(savingFake(), messages);
    if (saved) await persistence.save(messages, "m");
    actions.requestNewConversation();
    expect(log).toEqual(["reset chat", "close history", "clear composer"]);
    expect(persistence.isSaved).toBe(false);
  });

  it("saveAndStartNew stops when the save fails, keeping the confirmation", async () => {
    const fake = new FakeInvoke().on("save_conversation", () => {
      throw "full";
    });
    const { log, actions } = setup(fake);
    await actions.saveAndStartNew();
    expect(log).toEqual([]);
  });

  it("saveAndStartNew saves, then starts afresh", async () => {
    const fake = savingFake();
    const { persistence, log, actions } = setup(fake);
    await actions.saveAndStartNew();
    expect(fake.named("save_conversation")).toHaveLength(1);
    expect(log).toEqual(["reset chat", "close history", "clear composer"]);
    expect(persistence.isSaved).toBe(false);
  });

  it("openStoredConversation loads and closes; a failure only closes", async () => {
    const ok = setup(new FakeInvoke().on("load_conversation", () => []));
    await ok.actions.openStoredConversation("c-2");
    expect(ok.log).toEqual(["load 0", "close history"]);
    expect(ok.persistence.conversationId).toBe("c-2");

    const bad = setup(
      new FakeInvoke().on("load_conversation", () => {
        throw "gone";
      }),
    );
    await bad.actions.openStoredConversation("c-2");
    expect(bad.log).toEqual(["close history"]);
    expect(bad.persistence.conversationId).toBeNull();
  });

  it("saveAndOpenConversation saves first and opens nothing when that fails", async () => {
    const ok = savingFake().on("load_conversation", () => []);
    const opened = setup(ok);
    await opened.actions.saveAndOpenConversation("c-2");
    expect(ok.calls.map((c) => c.cmd)).toEqual(["save_conversation", "generate_title", "load_conversation"]);
    expect(opened.persistence.conversationId).toBe("c-2");

    const failing = new FakeInvoke().on("save_conversation", () => {
      throw "full";
    });
    const stayed = setup(failing);
    await stayed.actions.saveAndOpenConversation("c-2");
    expect(failing.named("load_conversation")).toHaveLength(0);
    expect(stayed.log).toEqual([]);
  });

  it("deleting the open conversation leaves it unsaved; another leaves it saved", async () => {
    const fake = savingFake();
    const { persistence, actions } = setup(fake);
    await persistence.save(transcript, "m");
    await actions.deleteStoredConversation("other");
    expect(persistence.conversationId).toBe("c-1");
    await actions.deleteStoredConversation("c-1");
    expect(persistence.conversationId).toBeNull();
  });

  it("a failed delete is passed on to the panel", async () => {
    const fake = new FakeInvoke().on("delete_conversation", () => {
      throw "locked";
    });
    const { actions } = setup(fake);
    await expect(actions.deleteStoredConversation("x")).rejects.toBe("locked");
  });
});
