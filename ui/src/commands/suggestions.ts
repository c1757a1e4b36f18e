// What the composer's suggestion list shows for a query, and how applying a row rewrites it.
// Pure: the component keeps the highlighted index and the dismissed values.

import type { LucideIcon } from "lucide-react";
import { slashCommand, slashCommands } from "./slashCommands";
import { themesMatching, type ThemeOption } from "./themes";
import { isWholeToken } from "./triggerSpans";
import { isWhiteSpaceChar, normaliseName, trimStartWhiteSpace } from "../util/whiteSpace";

export interface SuggestionRow {
  /** The text applied: a trigger, or "/ui " and a theme's value. */
  trigger: string;
  label: string;
  description: string;
  icon: LucideIcon;
  /** Set on theme rows. */
  theme?: ThemeOption;
}

export interface Dismissed {
  /** The command token that Escape closed the list on, or null. */
  token: string | null;
  /** The typed theme that Escape closed the picker on, or null. */
  theme: string | null;
}

export const nothingDismissed: Dismissed = { token: null, theme: null };

export interface ThemeContext {
  /** The query (without leading white space) before "/ui". */
  prefix: string;
  /** What follows "/ui", normalised. */
  typed: string;
}

export type SuggestionMode = "closed" | "commands" | "themes";

export interface SuggestionState {
  mode: SuggestionMode;
  rows: SuggestionRow[];
  /** The trailing "/…" word being typed, or "". */
  token: string;
  themeContext: ThemeContext | null;
  /** Changes whenever the highlight must return to the first row. */
  highlightKey: string;
}

/** The last word of the text when it starts with "/" and nothing follows it. */
export function commandToken(text: string): string {
  if (text === "" || isWhiteSpaceChar(text[text.length - 1])) return "";
  let start = text.length;
  while (start > 0 && !isWhiteSpaceChar(text[start - 1])) start -= 1;
  const word = text.slice(start);
  return word.startsWith("/") ? word : "";
}

function usedTriggers(beforeToken: string): Set<string> {
  const used = new Set<string>();
  for (const { trigger } of slashCommands) {
    const at = beforeToken.indexOf(trigger);
    if (at >= 0 && isWholeToken(beforeToken, at, trigger.length)) used.add(trigger);
  }
  return used;
}

export function themeContext(text: string): ThemeContext | null {
  // Scanned in place (not on a lower-cased copy, whose length can differ) from the end.
  for (let at = text.length - 3; at >= 0; at -= 1) {
    if (text.slice(at, at + 3).toLowerCase() !== "/ui") continue;
    const after = at + 3;
    const startsWord = at === 0 || isWhiteSpaceChar(text[at - 1]);
    const endsWord = after === text.length || text[after] === " ";
    if (startsWord && endsWord) {
      return { prefix: text.slice(0, at), typed: normaliseName(text.slice(after)) };
    }
  }
  return null;
}

function themeRow(theme: ThemeOption): SuggestionRow {
  const trigger = `/ui ${theme.value}`;
  return { trigger, label: trigger, description: theme.description, icon: slashCommand("/ui").icon, theme };
}

export function computeSuggestions(query: string, busy: boolean, dismissed: Dismissed): SuggestionState {
  const text = trimStartWhiteSpace(query);
  const token = commandToken(text);
  const context = themeContext(text);

  const pickerOpen = !busy && context !== null && token === "" && context.typed !== dismissed.theme;
  const commandsOpen = !busy && token !== "" && token !== dismissed.token;

  let mode: SuggestionMode = "closed";
  let rows: SuggestionRow[] = [];
  if (pickerOpen) {
    mode = "themes";
    rows = themesMatching(context.typed).map(themeRow);
  } else if (commandsOpen) {
    mode = "commands";
    const used = usedTriggers(text.slice(0, text.length - token.length));
    rows = slashCommands
      .filter((c) => c.trigger.startsWith(token) && !used.has(c.trigger))
      .map(({ trigger, label, description, icon }) => ({ trigger, label, description, icon }));
  }
  const highlightKey = JSON.stringify([token, context?.typed ?? null, pickerOpen]);
  return { mode, rows, token, themeContext: context, highlightKey };
}

/** The query after choosing a row; leading white space of the query is dropped. */
export function applySuggestion(query: string, state: SuggestionState, row: SuggestionRow): string {
  const text = trimStartWhiteSpace(query);
  if (row.theme !== undefined && state.themeContext !== null) {
    return `${state.themeContext.prefix}${row.trigger} `;
  }
  return `${text.slice(0, text.length - state.token.length)}${row.trigger} `;
}

/** Whether Enter on the highlighted row completes the text (true) or lets the query be sent. */
export function enterCompletes(state: SuggestionState, row: SuggestionRow | undefined): boolean {
  if (row === undefined) return false;
  if (state.mode === "themes") return row.theme?.value !== state.themeContext?.typed;
  return row.trigger !== state.token;
}
