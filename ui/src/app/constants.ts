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

export const maxAttachments = 3;
export const maxImageBytes = 31_457_280;
export const pasteOverflowMs = 2000;
export const missingKeyNotice = "API key Required. Use /key to Unlock Plenx";
/** Stands in the pending message for the capture being taken; shown as a spinner box. */
export const screenCapturePlaceholder = "blob:screen-capture-loading";
