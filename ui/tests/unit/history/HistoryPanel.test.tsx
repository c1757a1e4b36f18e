import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HistoryPanel, type HistoryPanelProps } from "../../../src/history/HistoryPanel";
import type { ConversationSummary } from "../../../src/host/commands";

const now = Date.UTC(2026, 5, 10, 12, 0, 0);
const summary = (id: string, title: string | null, ageMs: number): ConversationSummary => ({
  id,
  title,
  model: "m",
  updated_at: now - ageMs,
  message_count: 2,
});
const stored = [
  summary("a", "Alpha", 60_000),
  summary("b", null, 2 * 3_600_000),
  summary("c", "Gamma", 36 * 3_600_000),
  summary("d", "Delta", 30 * 86_400_000),
];

function panel(more: Partial<HistoryPanelProps> = {}) {
  const props: HistoryPanelProps = {
    listConversations: vi.fn(async () => stored),
    onLoadConversation: vi.fn(),
    onSaveAndLoad: vi.fn(),
    onDeleteConversation: vi.fn(async () => {}),
    hasCurrentMessages: false,
    currentConversationId: null,
    pendingNewConversation: false,
    ...more,
  };
  const { unmount } = render(<HistoryPanel {...props} />);
  return Object.assign(props, { unmount });
}

const settle = () => act(async () => {});
const titles = () => screen.queryAllByTestId("history-item").map((row) => row.querySelector("button")!.textContent);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(now);
});
afterEach(() => vi.useRealTimers());

describe("HistoryPanel", () => {
  it("lists on opening, grouped by day, with relative times and Untitled", async () => {
    const props = panel({ currentConversationId: "c" });
    await settle();
    expect(props.listConversations).toHaveBeenCalledWith(null);
    expect(screen.getAllByRole("group").map((g) => g.getAttribute("aria-label"))).toEqual(["Today", "Yesterday", "Earlier"]);
    expect(titles()).toEqual(["Alpha1m ago", "Untitled2h ago", "Gamma1d ago", "Delta4w ago"]);
    expect(screen.getByRole("button", { name: "Gamma" }).getAttribute("aria-current")).toBe("true");
    expect(screen.getByRole("button", { name: "Alpha" }).getAttribute("aria-current")).toBeNull();
  });

  it("debounces the search: one request 200 ms after the last keystroke, null when cleared", async () => {
    const props = panel();
    await settle();
    const box = screen.getByPlaceholderText("Search past chats…");
    for (const text of ["a", "ab", "abc"]) {
      fireEvent.change(box, { target: { value: text } });
      act(() => vi.advanceTimersByTime(100));
    }
    expect(props.listConversations).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(99));
    expect(props.listConversations).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(1));
    expect(props.listConversations).toHaveBeenLastCalledWith("abc");
    expect(props.listConversations).toHaveBeenCalledTimes(2);

    fireEvent.change(box, { target: { value: "" } });
    act(() => vi.advanceTimersByTime(200));
    expect(props.listConversations).toHaveBeenLastCalledWith(null);
  });

  it("shows the failure above the list it still holds, and clears it on the next success", async () => {
    let fail = false;
    panel({
      listConversations: vi.fn(async () => {
        if (fail) throw "database is locked";
        return stored.slice(0, 1);
      }),
    });
    await settle();
    fail = true;
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "x" } });
    act(() => vi.advanceTimersByTime(200));
    await settle();
    expect(screen.getByText("Couldn't load history — try again.")).toBeTruthy();
    expect(titles()).toEqual(["Alpha1m ago"]);
    fail = false;
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "" } });
    act(() => vi.advanceTimersByTime(200));
    await settle();
    expect(screen.queryByText("Couldn't load history — try again.")).toBeNull();
  });

  it("says so when there is nothing stored", async () => {
    panel({ listConversations: vi.fn(async () => []) });
    await settle();
    expect(screen.getByText("No conversations yet.")).toBeTruthy();
  });

  it("deletes at once and puts the row back in date order when the store refuses", async () => {
    let refuse: (reason: string) => void = () => {};
    const props = panel({
      onDeleteConversation: vi.fn(() => new Promise<void>((_resolve, reject) => (refuse = reject))),
    });
    await settle();
    const row = screen.getByRole("button", { name: "Gamma" }).parentElement!;
    fireEvent.click(row.querySelector('[aria-label="Delete conversation"]')!);
    expect(titles()).not.toContain("Gamma1d ago");
    expect(props.onDeleteConversation).toHaveBeenCalledWith("c");
    await act(async () => refuse("database is locked"));
    expect(titles()).toEqual(["Alpha1m ago", "Untitled2h ago", "Gamma1d ago", "Delta4w ago"]);
  });

  it.each([
    ["the open conversation does nothing", { currentConversationId: "a", hasCurrentMessages: true }, "none"],
    ["nothing on screen opens at once", { hasCurrentMessages: false }, "load"],
    ["an unsaved transcript asks first", { hasCurrentMessages: true }, "ask"],
  ])("choosing a row: %s", async (_name, more, outcome) => {
    const props = panel(more);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Alpha" }));
    expect(props.onLoadConversation).toHaveBeenCalledTimes(outcome === "load" ? 1 : 0);
    expect(screen.queryByText("Switch conversations?") !== null).toBe(outcome === "ask");
  });

  it.each([
    ["Save & Switch", "save"],
    ["Just Switch", "load"],
    ["Cancel", "none"],
  ])("the switch confirmation's %s returns to the list at once", async (label, outcome) => {
    const props = panel({ hasCurrentMessages: true });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Gamma" }));
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect(props.onSaveAndLoad).toHaveBeenCalledTimes(outcome === "save" ? 1 : 0);
    expect(props.onLoadConversation).toHaveBeenCalledTimes(outcome === "load" ? 1 : 0);
    if (outcome !== "none") expect(outcome === "save" ? props.onSaveAndLoad : props.onLoadConversation).toHaveBeenCalledWith("c");
    expect(screen.getByPlaceholderText("Search past chats…")).toBeTruthy();
  });

  it("shows only the new-conversation confirmation when one is pending", async () => {
    const onSaveAndNew = vi.fn();
    const onJustNew = vi.fn();
    const onCancelNew = vi.fn();
    panel({ pendingNewConversation: true, onSaveAndNew, onJustNew, onCancelNew });
    await settle();
    expect(screen.getByText("New conversation?")).toBeTruthy();
    expect(screen.queryByRole("textbox")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Save & Start New" }));
    fireEvent.click(screen.getByRole("button", { name: "Start New" }));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect([onSaveAndNew, onJustNew, onCancelNew].map((f) => f.mock.calls.length)).toEqual([1, 1, 1]);
  });

  it("stops a waiting search when it closes", async () => {
    const props = panel();
    await settle();
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "zz" } });
    props.unmount();
    act(() => vi.advanceTimersByTime(500));
    expect(props.listConversations).toHaveBeenCalledTimes(1);
  });
});
