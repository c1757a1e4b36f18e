// Suggestion state for the composer: which list is open, the highlighted row, the keys that
// drive it and the dismissals made with Escape.

import { useCallback, useMemo, useState, type KeyboardEvent } from "react";
import { CommandSuggestions } from "./CommandSuggestions";
import {
  applySuggestion,
  computeSuggestions,
  enterCompletes,
  nothingDismissed,
  type Dismissed,
  type SuggestionRow,
  type SuggestionState,
} from "./suggestions";

export interface CommandSuggestionsOptions {
  query: string;
  setQuery: (query: string) => void;
  /** Generating an answer or a submission pending: no list is shown. */
  busy: boolean;
}

export interface CommandSuggestionsHandle {
  open: boolean;
  state: SuggestionState;
  highlighted: number;
  select: (row: SuggestionRow) => void;
  /** Call first from the text box's key-down; true when the key was taken by the list. */
  handleKeyDown: (event: KeyboardEvent<HTMLElement>) => boolean;
  /** Call on every edit of the text box. */
  noteEdit: () => void;
  /** The panel to show while open, else null. */
  panel: React.ReactElement | null;
}

export function useCommandSuggestions({ query, setQuery, busy }: CommandSuggestionsOptions): CommandSuggestionsHandle {
  const [dismissed, setDismissed] = useState<Dismissed>(nothingDismissed);
  const [highlight, setHighlight] = useState({ key: "", index: 0 });

  const state = useMemo(() => computeSuggestions(query, busy, dismissed), [query, busy, dismissed]);
  const open = state.mode !== "closed";
  const highlighted = highlight.key === state.highlightKey ? highlight.index : 0;
  const setHighlighted = useCallback(
    (index: number) => setHighlight({ key: state.highlightKey, index }),
    [state.highlightKey],
  );

  const select = useCallback(
    (row: SuggestionRow) => {
      setQuery(applySuggestion(query, state, row));
      setDismissed((d) => (state.mode === "themes" ? { ...d, theme: null } : { ...d, token: null }));
      setHighlight({ key: "", index: 0 });
    },
    [query, state, setQuery],
  );

  const handleKeyDown = useCallback(
    (event: KeyboardEvent<HTMLElement>): boolean => {
      if (!open || event.nativeEvent.isComposing) return false;
      const { rows } = state;
      switch (event.key) {
        case "ArrowDown":
        case "ArrowUp": {
          event.preventDefault();
          if (rows.length > 0) {
            const step = event.key === "ArrowDown" ? 1 : rows.length - 1;
            setHighlighted((Math.min(highlighted, rows.length - 1) + step) % rows.length);
          }
          return true;
        }
        case "Tab": {
          event.preventDefault();
          if (rows.length > 0) select(rows[Math.min(highlighted, rows.length - 1)]);
          return true;
        }
        case "Enter": {
          if (event.shiftKey) return false;
          const row = rows[highlighted];
          if (!enterCompletes(state, row)) return false;
          event.preventDefault();
          select(row);
          return true;
        }
        case "Escape": {
          // Consumed here so that the window's close shortcut does not see it.
          event.preventDefault();
          event.stopPropagation();
          setDismissed((d) =>
            state.mode === "themes" ? { ...d, theme: state.themeContext?.typed ?? "" } : { ...d, token: state.token },
          );
          return true;
        }
        default:
          return false;
      }
    },
    [open, state, highlighted, setHighlighted, select],
  );

  const noteEdit = useCallback(() => setDismissed(nothingDismissed), []);

  const panel = open ? <CommandSuggestions rows={state.rows} highlighted={highlighted} onSelect={select} /> : null;

  return { open, state, highlighted, select, handleKeyDown, noteEdit, panel };
}
