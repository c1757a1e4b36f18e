// The history panel: search box and stored conversations grouped by day, or a confirmation strip
// before the transcript on screen is replaced. Built anew each time the history opens.

import { useCallback, useEffect, useEffectEvent, useRef, useState } from "react";
import { ConfirmPrompt } from "./ConfirmPrompt";
import { groupByDay } from "./groupByDay";
import { HistoryItem } from "./HistoryItem";
import type { ConversationSummary } from "../host/commands";

export const historySearchDebounceMs = 200;

export interface HistoryPanelProps {
  listConversations: (search?: string | null) => Promise<ConversationSummary[]>;
  onLoadConversation: (id: string) => void;
  onSaveAndLoad: (id: string) => void;
  onDeleteConversation: (id: string) => Promise<void>;
  /** A transcript that opening another conversation would throw away. */
  hasCurrentMessages: boolean;
  currentConversationId: string | null;
  pendingNewConversation: boolean;
  onSaveAndNew?: () => void;
  onJustNew?: () => void;
  onCancelNew?: () => void;
}

const newestFirst = (a: ConversationSummary, b: ConversationSummary) => b.updated_at - a.updated_at;

export function HistoryPanel(props: HistoryPanelProps) {
  const { listConversations, onDeleteConversation } = props;
  const [items, setItems] = useState<ConversationSummary[]>([]);
  const [search, setSearch] = useState("");
  const [loadFailed, setLoadFailed] = useState(false);
  const [pendingSwitchId, setPendingSwitchId] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const mounted = useRef(true);

  const load = useCallback(
    (text: string | null) => {
      setLoadFailed(false);
      listConversations(text).then(
        (answer) => mounted.current && setItems(answer),
        () => mounted.current && setLoadFailed(true),
      );
    },
    [listConversations],
  );

  // Only on opening: later lists come from the search box.
  const loadOnOpening = useEffectEvent(() => load(null));
  useEffect(() => {
    mounted.current = true;
    loadOnOpening();
    return () => {
      mounted.current = false;
      clearTimeout(timer.current);
    };
  }, []);

  const onSearchChange = (text: string) => {
    setSearch(text);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => load(text === "" ? null : text), historySearchDebounceMs);
  };

  const onSelect = (id: string) => {
    if (id === props.currentConversationId) return;
    if (props.hasCurrentMessages) setPendingSwitchId(id);
    else props.onLoadConversation(id);
  };

  const onDelete = (summary: ConversationSummary) => {
    setItems((list) => list.filter((s) => s.id !== summary.id));
    onDeleteConversation(summary.id).catch(() => {
      if (!mounted.current) return;
      setItems((list) => (list.some((s) => s.id === summary.id) ? list : [...list, summary].sort(newestFirst)));
    });
  };

  if (props.pendingNewConversation) {
    return (
      <ConfirmPrompt
        variant="new"
        onSave={() => props.onSaveAndNew?.()}
        onProceed={() => props.onJustNew?.()}
        onCancel={() => props.onCancelNew?.()}
      />
    );
  }

  if (pendingSwitchId !== null) {
    const id = pendingSwitchId;
    const choose = (action?: (id: string) => void) => () => {
      setPendingSwitchId(null);
      action?.(id);
    };
    return (
      <ConfirmPrompt
        variant="switch"
        onSave={choose(props.onSaveAndLoad)}
        onProceed={choose(props.onLoadConversation)}
        onCancel={choose()}
      />
    );
  }

  const now = Date.now();
  return (
    <div className="flex flex-col" data-testid="history-panel">
      <div className="border-b border-[var(--color-border)] px-3 pt-3 pb-2">
        <input
          type="text"
          autoFocus
          value={search}
          onChange={(event) => onSearchChange(event.target.value)}
          placeholder="Search past chats…"
          aria-label="Search past chats"
          className="w-full border-none bg-transparent text-xs text-[var(--color-text-primary)] outline-none placeholder:text-[var(--color-text-secondary)]"
        />
      </div>
      <div className="max-h-[280px] overflow-y-auto py-1">
        {loadFailed && (
          <div className="px-3 py-2 text-center text-xs text-[var(--color-text-secondary)]">
            Couldn't load history — try again.
          </div>
        )}
        {items.length === 0 && !loadFailed && (
          <div className="px-3 py-2 text-center text-xs text-[var(--color-text-secondary)]">No conversations yet.</div>
        )}
        {groupByDay(items, now).map((group) => (
          <div key={group.label} role="group" aria-label={group.label} className="px-1">
            <div className="px-3 pt-2 pb-1 text-[10px] tracking-widest text-[var(--color-text-secondary)] uppercase select-none">
              {group.label}
            </div>
            {group.items.map((summary) => (
              <HistoryItem
                key={summary.id}
                summary={summary}
                isCurrent={summary.id === props.currentConversationId}
                now={now}
                onSelect={onSelect}
                onDelete={onDelete}
              />
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}
