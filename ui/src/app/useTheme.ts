// The overlay's theme: the stored one at start, remembered in local storage on every change.
import { useCallback, useState } from "react";
import { defaultTheme, isThemeId, type ThemeId } from "../commands/themes";
import { overlayConstants } from "./constants";

function storedTheme(): ThemeId {
  try {
    const value = localStorage.getItem(overlayConstants.themeStorageKey);
    return isThemeId(value) ? value : defaultTheme;
  } catch {
    return defaultTheme;
  }
}

export function useTheme() {
  const [theme, setThemeState] = useState<ThemeId>(storedTheme);
  const setTheme = useCallback((next: ThemeId) => {
    setThemeState(next);
    try {
      localStorage.setItem(overlayConstants.themeStorageKey, next);
    } catch {
      // Storage may be unavailable; the theme still applies for this session.
    }
  }, []);
  return [theme, setTheme] as const;
}
