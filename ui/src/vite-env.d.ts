/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_QUOTE_MAX_DISPLAY_LINES?: string;
  readonly VITE_QUOTE_MAX_DISPLAY_CHARS?: string;
  readonly VITE_QUOTE_MAX_CONTEXT_LENGTH?: string;
}
