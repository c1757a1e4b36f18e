// Fixed values of the overlay shell.
export const overlayConstants = {
  visibilityEvent: "tovra://visibility",
  onboardingEvent: "tovra://onboarding",
  themeStorageKey: "idrevan-ui-theme",
  hideDelayMs: 350,
  windowWidth: 600,
  windowChromeHeight: 48,
  flipThreshold: 648,
  anchorOffset: 80,
} as const;
