// The slash-command / theme suggestion panel above the composer's text box.

import { useEffect, useRef } from "react";
import type { SuggestionRow } from "./suggestions";

export interface CommandSuggestionsProps {
  rows: readonly SuggestionRow[];
  highlighted: number;
  onSelect: (row: SuggestionRow) => void;
}

export function CommandSuggestions({ rows, highlighted, onSelect }: CommandSuggestionsProps) {
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const option = list.current?.querySelector<HTMLElement>('[aria-selected="true"]');
    option?.scrollIntoView?.({ block: "nearest" });
  }, [highlighted, rows]);

  return (
    <div className="px-2 pt-2 pb-1" data-testid="command-suggestions">
      <div className="px-2 pb-1 text-[10px] font-medium tracking-wider text-[var(--color-text-secondary)] uppercase select-none">
        Commands
      </div>
      {rows.length === 0 ? (
        <div className="px-2 py-1.5 text-xs text-[var(--color-text-secondary)]">No commands found</div>
      ) : (
        <div
          ref={list}
          role="listbox"
          aria-label="Command suggestions"
          className="thin-scroll max-h-[112px] overflow-y-auto"
        >
          {rows.map((row, index) => {
            const selected = index === highlighted;
            return (
              <div
                key={row.trigger}
                role="option"
                aria-selected={selected}
                // mouse-down, not click: the text box must keep the focus.
                onMouseDown={(event) => {
                  event.preventDefault();
                  onSelect(row);
                }}
                className={
                  "flex cursor-pointer items-center gap-2 rounded-md px-2 py-1.5 text-xs " +
                  (selected
                    ? "bg-white/[0.06] text-[var(--color-text-primary)]"
                    : "text-[var(--color-text-secondary)] hover:bg-white/[0.03]")
                }
              >
                {/* The highlighted icon takes the row's primary text colour: the primary colour
                    itself (#141414) would vanish on the dark surface. */}
                <row.icon size={14} className="shrink-0" aria-hidden="true" />
                <span className="shrink-0 font-medium">{row.label}</span>
                <span className="min-w-0 flex-1 truncate opacity-70">{row.description}</span>
                {selected && (
                  <kbd className="shrink-0 rounded border border-white/10 px-1 text-[10px] opacity-70">Tab</kbd>
                )}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
