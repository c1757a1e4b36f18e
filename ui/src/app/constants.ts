// Fixed values of the overlay shell.
export const overlayConstants = {
  defaultModelName: "gemma4:e2b",
  visibilityEvent: "tovra://visibility",
  onboardingEvent: "tovra://onboarding",
  themeStorageKey: "idrevan-ui-theme",
  hideDelayMs: 350,
  windowWidth: 600,
  windowChromeHeight: 48,
  flipThreshold: 648,
  anchorOffset: 80,
} as const;

export const themeIds = ["tinted-liquid", "brouw", "dark-blue", "black"] as const;
export type ThemeId = (typeof themeIds)[number];
export const defaultTheme: ThemeId = "black";

export function isThemeId(value: unknown): value is ThemeId {
  return typeof value === "string" && (themeIds as readonly string[]).includes(value);
}

export const maxAttachments = 3;
export const maxImageBytes = 31_457_280;
export const pasteOverflowMs = 2000;
export const missingKeyNotice = "API key Required. Use /key to Unlock Plenx";
export const screenCapturePlaceholder = "blob:screen-capture-loading";
