// What the composer's suggestion list shows for a query, and how applying a row rewrites it.
// Pure: the component keeps the highlighted index and the dismissed values.

import { slash_commands } from "./slash_commands";
import { themes_matching, type ThemeOption } from "./themes";
import { is_whole_token } from "./trigger_spans";
import { is_white_space_char, normalise_name, trim_start_white_space } from "./white_space";

export interface SuggestionRow {
  /** The text applied: a trigger, or "/ui " and a theme's value. */
  trigger: string;
  label: string;
  description: string;
  /** Set on theme rows. */
  theme?: ThemeOption;
}

export interface Dismissed {
  /** The command token that Escape closed the list on, or null. */
  token: string | null;
  /** The typed theme that Escape closed the picker on, or null. */
  theme: string | null;
}

export const nothing_dismissed: Dismissed = { token: null, theme: null };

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
export function command_token(text: string): string {
  if (text === "" || is_white_space_char(text[text.length - 1])) return "";
  let start = text.length;
  while (start > 0 && !is_white_space_char(text[start - 1])) start -= 1;
  const word = text.slice(start);
  return word.startsWith("/") ? word : "";
}

function used_triggers(before_token: string): Set<string> {
  const used = new Set<string>();
  for (const { trigger } of slash_commands) {
    const at = before_token.indexOf(trigger);
    if (at >= 0 && is_whole_token(before_token, at, trigger.length)) used.add(trigger);
  }
  return used;
}

export function theme_context(text: string): ThemeContext | null {
  // Scanned in place (not on a lower-cased copy, whose length can differ) from the end.
  for (let at = text.length - 3; at >= 0; at -= 1) {
    if (text.slice(at, at + 3).toLowerCase() !== "/ui") continue;
    const after = at + 3;
    const starts_word = at === 0 || is_white_space_char(text[at - 1]);
    const ends_word = after === text.length || text[after] === " ";
    if (starts_word && ends_word) {
      return { prefix: text.slice(0, at), typed: normalise_name(text.slice(after)) };
    }
  }
  return null;
}

function theme_row(theme: ThemeOption): SuggestionRow {
  const trigger = `/ui ${theme.value}`;
  return { trigger, label: trigger, description: theme.description, theme };
}

export function compute_suggestions(query: string, busy: boolean, dismissed: Dismissed): SuggestionState {
  const text = trim_start_white_space(query);
  const token = command_token(text);
  const context = theme_context(text);

  const picker_open = !busy && context !== null && token === "" && context.typed !== dismissed.theme;
  const commands_open = !busy && token !== "" && token !== dismissed.token;

  let mode: SuggestionMode = "closed";
  let rows: SuggestionRow[] = [];
  if (picker_open) {
    mode = "themes";
    rows = themes_matching(context.typed).map(theme_row);
  } else if (commands_open) {
    mode = "commands";
    const used = used_triggers(text.slice(0, text.length - token.length));
    rows = slash_commands
      .filter((c) => c.trigger.startsWith(token) && !used.has(c.trigger))
      .map((c) => ({ trigger: c.trigger, label: c.label, description: c.description }));
  }
  const highlightKey = JSON.stringify([token, context?.typed ?? null, picker_open]);
  return { mode, rows, token, themeContext: context, highlightKey };
}

/** The query after choosing a row; leading white space of the query is dropped. */
export function apply_suggestion(query: string, state: SuggestionState, row: SuggestionRow): string {
  const text = trim_start_white_space(query);
  if (row.theme !== undefined && state.themeContext !== null) {
    return `${state.themeContext.prefix}${row.trigger} `;
  }
  return `${text.slice(0, text.length - state.token.length)}${row.trigger} `;
}

/** Whether Enter on the highlighted row completes the text (true) or lets the query be sent. */
export function enter_completes(state: SuggestionState, row: SuggestionRow | undefined): boolean {
  if (row === undefined) return false;
  if (state.mode === "themes") return row.theme?.value !== state.themeContext?.typed;
  return row.trigger !== state.token;
}
