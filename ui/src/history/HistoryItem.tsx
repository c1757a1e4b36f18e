// One stored conversation in the history list: open it, or delete it with the X at the right.

import { X } from "lucide-react";
import { formatRelativeTime } from "./formatRelativeTime";
import type { ConversationSummary } from "../host/commands";

export interface HistoryItemProps {
  summary: ConversationSummary;
  isCurrent: boolean;
  now: number;
  onSelect: (id: string) => void;
  onDelete: (summary: ConversationSummary) => void;
}

export function HistoryItem({ summary, isCurrent, now, onSelect, onDelete }: HistoryItemProps) {
  const title = summary.title ?? "Untitled";
  return (
    <div className="group relative" data-testid="history-item">
      <button
        type="button"
        aria-label={title}
        aria-current={isCurrent ? "true" : undefined}
        onClick={() => onSelect(summary.id)}
        className={
          "block w-full rounded-lg border-l-2 py-2 pr-8 pl-3 text-left transition-colors " +
          (isCurrent
            ? "border-[var(--color-text-primary)] bg-[color-mix(in_srgb,var(--color-text-primary)_10%,transparent)]"
            : "border-transparent hover:bg-white/5")
        }
      >
        {/* The current row is marked in the primary text colour: the near-black primary colour
            would not show on the dark surface. */}
        <div className={"truncate text-xs text-[var(--color-text-primary)] " + (isCurrent ? "font-medium" : "")}>
          {title}
        </div>
        <div className="text-[10px] text-[var(--color-text-secondary)]">
          {formatRelativeTime(summary.updated_at, now)}
        </div>
      </button>
      <button
        type="button"
        aria-label="Delete conversation"
        onClick={() => onDelete(summary)}
        className="absolute top-1/2 right-2 -translate-y-1/2 rounded p-1 text-[var(--color-text-secondary)] opacity-0 transition-opacity group-hover:opacity-100 hover:text-red-500 focus-visible:opacity-100"
      >
        <X size={10} aria-hidden="true" />
      </button>
    </div>
  );
}
