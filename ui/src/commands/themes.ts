// The four themes: their picker rows, the names /ui accepts and the notice it shows.

import { normaliseName } from "../util/whiteSpace";

export type ThemeId = "tinted-liquid" | "brouw" | "dark-blue" | "black";

export interface ThemeOption {
  value: string;
  id: ThemeId;
  description: string;
  /** Matched by prefix against the typed theme in the picker. */
  aliases: readonly string[];
}

export const themes: readonly ThemeOption[] = [
  {
    value: "tinted liquid",
    id: "tinted-liquid",
    description: "Warm tinted translucent glass look",
    aliases: ["tinted liquid", "tinted", "liquid"],
  },
  { value: "brouw", id: "brouw", description: "Earthy brown style", aliases: ["brouw", "brown"] },
  {
    value: "dark blue",
    id: "dark-blue",
    description: "Deep blue high-contrast style",
    aliases: ["dark blue", "darkblue", "blue"],
  },
  { value: "black", id: "black", description: "Minimal black theme", aliases: ["black"] },
];

export const themeIds: readonly ThemeId[] = themes.map((t) => t.id);

/** The theme of a page with no (known) theme stored. */
export const defaultTheme: ThemeId = "black";

export const themeUsage = "Usage: /ui tinted liquid | brouw | dark blue | black";

// Exact names only: the picker's shorter aliases ("tinted", "blue") are not accepted on submit.
const namesToTheme: Readonly<Record<string, ThemeId>> = {
  "tinted liquid": "tinted-liquid",
  brouw: "brouw",
  brown: "brouw",
  "dark blue": "dark-blue",
  darkblue: "dark-blue",
  black: "black",
};

/** The theme a /ui message names, after lower-casing and collapsing white space. */
export function themeFromName(message: string): ThemeId | undefined {
  const name = normaliseName(message);
  return Object.hasOwn(namesToTheme, name) ? namesToTheme[name] : undefined;
}

export function isThemeId(value: unknown): value is ThemeId {
  return typeof value === "string" && (themeIds as readonly string[]).includes(value);
}

export function themeSetNotice(id: ThemeId): string {
  return `UI theme set to ${id === "tinted-liquid" ? "tinted liquid" : id}`;
}

/** Themes offered for a typed (already normalised) theme text, in table order. */
export function themesMatching(typed: string): ThemeOption[] {
  return themes.filter((t) => t.aliases.some((alias) => alias.startsWith(typed)));
}
