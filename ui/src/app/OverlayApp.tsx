// The page's root controller: visibility in step with the host, the reset on every show, the
// timed hide, close shortcuts, window size and drag, theme, and the shell around the chat view,
// the history panel and the composer.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent } from "react";
import { AnimatePresence, motion } from "motion/react";
import { currentWindow, invoke } from "../host/bridge";
import { ChatStream } from "../chat/ChatStream";
import { useChatStream } from "../chat/useChatStream";
import { ChatView } from "../chat/ChatView";
import type { ChatMessage } from "../chat/types";
import { AskBar, fitTextBox, type DragState } from "../composer/AskBar";
import { ImagePreview } from "../composer/ImagePreview";
import { freeSlots, pickImageFiles, useAttachments } from "../composer/attachments";
import { submitQuery, type CaptureTicket, type PendingSubmission, type SubmitShell } from "../composer/submit";
import { assetUrl } from "../host/bridge";
import { slashTriggers } from "../commands/slashCommands";
import { defaultTheme, isThemeId, type ThemeId } from "../commands/themes";
import { useHistory } from "../history/useHistory";
import type { ModelConfig } from "../host/commands";
import { OnboardingScreen } from "../onboarding/OnboardingScreen";
import { maxAttachments, overlayConstants } from "./constants";
import { registerHostListeners, type VisibilityPayload } from "./handshake";
import { beginWindowDrag } from "./windowDrag";
import { useWindowSizing, type BottomAnchor } from "./windowSizing";
import { warmUpAnswerViews } from "../views/warmUp";

type Visibility = "hidden" | "visible" | "hiding";

interface ParkedCapture {
  query: string;
  context?: string;
  abandoned: boolean;
}

function storedTheme(): ThemeId {
  try {
    const value = localStorage.getItem(overlayConstants.themeStorageKey);
    return isThemeId(value) ? value : defaultTheme;
  } catch {
    return defaultTheme;
  }
}

function base64ToBlob(base64: string, type: string): Blob {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return new File([bytes], "screenshot.png", { type });
}

const columnMotion = {
  initial: { opacity: 0, y: -20, scale: 0.96 },
  animate: { opacity: 1, y: 0, scale: 1 },
  exit: { opacity: 0, y: -16, scale: 0.98 },
  transition: { type: "spring" as const, stiffness: 260, damping: 24 },
};

export function OverlayApp() {
  const chat = useMemo(() => new ChatStream(), []);
  const { messages, isGenerating } = useChatStream(chat);

  const [visibility, setVisibility] = useState<Visibility>("hidden");
  const [showCount, setShowCount] = useState(0);
  const [quotedSelection, setQuotedSelection] = useState<string | null>(null);
  const [historyOpen, setHistoryOpenState] = useState(false);
  const [onboardingStage, setOnboardingStage] = useState<string | null>(null);
  const [modelConfig, setModelConfig] = useState<ModelConfig | null>(null);
  const [apiKeyPresent, setApiKeyPresent] = useState(false);
  const [theme, setThemeState] = useState<ThemeId>(storedTheme);
  const [errorNotice, setErrorNotice] = useState<string | null>(null);
  const [successNotice, setSuccessNotice] = useState<string | null>(null);
  const [anchor, setAnchor] = useState<BottomAnchor | null>(null);
  const [query, setQuery] = useState("");
  const [pendingFlag, setPendingFlag] = useState(false);
  const [pendingMessage, setPendingMessage] = useState<ChatMessage | null>(null);
  const [dragState, setDragState] = useState<DragState>("none");
  const [preview, setPreview] = useState<string | null>(null);
  const [startupDone, setStartupDone] = useState(false);

  const { attachments, getAttachments, attachImageFiles, removeAttachment, clearAttachments } = useAttachments();
  const textBox = useRef<HTMLTextAreaElement>(null);
  const pendingSubmission = useRef<PendingSubmission | null>(null);
  const capture = useRef<ParkedCapture | null>(null);

  const chatMode = messages.length > 0 || isGenerating || pendingFlag;
  const busy = isGenerating || pendingFlag;
  const { observeShellSize, resetGrowOnly } = useWindowSizing({ generating: isGenerating, anchor });

  const latest = useRef({ quotedSelection, apiKeyPresent, query, isGenerating, visibility, busy });
  latest.current = { quotedSelection, apiKeyPresent, query, isGenerating, visibility, busy };

  const setHistoryOpen = useCallback((open: boolean) => setHistoryOpenState(open), []);
  const toggleHistory = useCallback(() => {
    warmUpAnswerViews();
    setHistoryOpenState((open) => !open);
  }, []);

  const clearPending = useCallback(() => {
    pendingSubmission.current = null;
    setPendingFlag(false);
    setPendingMessage(null);
  }, []);

  const abandonCapture = useCallback(() => {
    if (capture.current) capture.current.abandoned = true;
    capture.current = null;
  }, []);

  const resetTextBoxHeight = useCallback(() => {
    requestAnimationFrame(() => fitTextBox(textBox.current));
  }, []);

  const focusTextBoxSoon = useCallback(() => {
    requestAnimationFrame(() => textBox.current?.focus());
  }, []);

  const clearComposer = useCallback(() => {
    setQuery("");
    setQuotedSelection(null);
    resetTextBoxHeight();
  }, [resetTextBoxHeight]);

  const setTheme = useCallback((next: ThemeId) => {
    setThemeState(next);
    try {
      localStorage.setItem(overlayConstants.themeStorageKey, next);
    } catch {
      // Storage may be unavailable; the theme still applies for this session.
    }
  }, []);

  const history = useHistory({
    chat,
    messages,
    isGenerating,
    modelConfig,
    historyOpen,
    setHistoryOpen,
    clearForNewConversation: () => {
      setHistoryOpenState(false);
      setQuery("");
      clearAttachments();
      pendingSubmission.current = null;
      abandonCapture();
      clearPending();
      setSuccessNotice(null);
    },
  });
  chat.onTurnComplete = history.persistTurn;

  // --- visibility -------------------------------------------------------------------------

  const openOverlay = (payload: VisibilityPayload) => {
    const x = payload.window_x ?? null;
    const y = payload.window_y ?? null;
    const bottom = payload.screen_bottom_y ?? null;
    const anchored = y !== null && bottom !== null && y + overlayConstants.flipThreshold > bottom;
    setAnchor(anchored && x !== null ? { x, bottomY: y + overlayConstants.anchorOffset } : null);
    resetGrowOnly();
    setShowCount((count) => count + 1);
    setQuery("");
    setQuotedSelection(payload.selected_text ?? null);
    setHistoryOpenState(false);
    pendingSubmission.current = null;
    clearAttachments();
    abandonCapture();
    clearPending();
    setErrorNotice(null);
    setSuccessNotice(null);
    chat.reset();
    history.resetPersistence();
    setVisibility("visible");
  };

  const startHide = () => {
    void chat.cancel();
    setAnchor(null);
    abandonCapture();
    setQuotedSelection(null);
    setPreview(null);
    clearAttachments();
    setVisibility((state) => (state === "hidden" || state === "hiding" ? state : "hiding"));
  };

  const closeOverlay = () => {
    void invoke("notify_overlay_hidden").catch(() => {});
    startHide();
  };

  const operations = useRef({ openOverlay, startHide, closeOverlay });
  operations.current = { openOverlay, startHide, closeOverlay };
  const stableCloseOverlay = useCallback(() => operations.current.closeOverlay(), []);

  useEffect(() => {
    let stopped = false;
    void Promise.all([invoke("get_model_config"), invoke("get_api_key_status")])
      .then(([config, keyPresent]) => {
        if (stopped) return;
        setModelConfig(config);
        setApiKeyPresent(keyPresent === true);
      })
      .catch(() => {})
      .finally(() => {
        if (!stopped) setStartupDone(true);
      });
    return () => {
      stopped = true;
    };
  }, []);

  // The host's listeners are bound to the current show and hide; the hide carries the chat's
  // cancel, so they are bound anew whenever generation starts or ends.
  useEffect(() => {
    if (!startupDone) return;
    return registerHostListeners({
      onVisibility: (payload) => {
        if (payload.state === "show") operations.current.openOverlay(payload);
        else operations.current.startHide();
      },
      onOnboarding: (stage) => setOnboardingStage(stage),
    });
  }, [startupDone, isGenerating]);

  useEffect(() => {
    if (visibility !== "hiding") return;
    const timer = setTimeout(() => {
      void currentWindow.hide().catch(() => {});
      void invoke("notify_overlay_hidden").catch(() => {});
      setVisibility("hidden");
    }, overlayConstants.hideDelayMs);
    return () => clearTimeout(timer);
  }, [visibility]);

  useEffect(() => {
    if (visibility === "visible") focusTextBoxSoon();
  }, [visibility, focusTextBoxSoon]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const closeKey = event.key === "Escape" || (event.key.toLowerCase() === "w" && (event.ctrlKey || event.metaKey));
      if (!closeKey) return;
      event.preventDefault();
      operations.current.closeOverlay();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // --- composer -----------------------------------------------------------------------------

  const beginCapture = (captureQuery: string, context: string | undefined, message: ChatMessage): CaptureTicket => {
    const parked: ParkedCapture = { query: captureQuery, context, abandoned: false };
    capture.current = parked;
    setPendingFlag(true);
    setPendingMessage(message);
    clearComposer();
    const close = () => {
      if (capture.current === parked) capture.current = null;
      setPendingFlag(pendingSubmission.current !== null);
      setPendingMessage(null);
    };
    return {
      get abandoned() {
        return parked.abandoned;
      },
      close,
      restore: () => {
        close();
        setQuery(parked.query);
        setQuotedSelection(parked.context ?? null);
      },
    };
  };

  const park = (submission: PendingSubmission) => {
    pendingSubmission.current = submission;
    setPendingFlag(true);
    const list = getAttachments();
    const message: ChatMessage = { id: crypto.randomUUID(), role: "user", content: submission.query };
    if (submission.context !== undefined) message.quotedText = submission.context;
    if (list.length > 0) message.imagePaths = list.map((item) => item.filePath ?? item.blobUrl);
    setPendingMessage(message);
    clearComposer();
  };

  const submitShell = (): SubmitShell => ({
    query: latest.current.query,
    isGenerating: latest.current.isGenerating,
    quotedSelection: latest.current.quotedSelection,
    apiKeyPresent: latest.current.apiKeyPresent,
    attachments: getAttachments,
    setErrorNotice,
    setSuccessNotice,
    setTheme,
    setApiKeyPresent,
    setQuery,
    setQuotedSelection,
    resetTextBoxHeight,
    clearComposer,
    clearAttachments,
    beginCapture,
    ask: (text, quote, paths, think, prompt) => chat.ask(text, quote, paths, think, prompt),
    park,
  });

  const onSubmit = () => submitQuery(submitShell());

  // A parked submission goes out once every image is saved, or comes back when none is left.
  useEffect(() => {
    const submission = pendingSubmission.current;
    if (!submission) return;
    if (attachments.length === 0) {
      clearPending();
      setQuery(submission.query);
      setQuotedSelection(submission.context ?? null);
      return;
    }
    if (attachments.some((item) => item.filePath === null)) return;
    clearPending();
    chat.ask(
      submission.query,
      submission.context,
      attachments.map((item) => item.filePath as string),
      submission.think || undefined,
      submission.promptOverride,
    );
    setQuotedSelection(null);
    clearAttachments();
  }, [attachments, chat, clearAttachments, clearPending]);

  const cancelOrStop = () => {
    const submission = pendingSubmission.current;
    if (pendingFlag && submission) {
      setQuery(submission.query);
      setQuotedSelection(submission.context ?? null);
      clearPending();
      focusTextBoxSoon();
    } else if (pendingFlag) {
      const parked = capture.current;
      abandonCapture();
      if (parked) {
        setQuery(parked.query);
        setQuotedSelection(parked.context ?? null);
      }
      clearPending();
      focusTextBoxSoon();
    } else {
      void chat.cancel();
    }
  };

  const takeScreenshotAttachment = () => {
    if (getAttachments().length >= maxAttachments) return;
    invoke("capture_screenshot_command").then(
      (base64) => {
        if (base64) attachImageFiles([base64ToBlob(base64, "image/png")]);
      },
      () => {},
    );
  };

  const openTranscriptPreview = useCallback(
    (address: string) => setPreview(address.startsWith("blob:") ? address : assetUrl(address)),
    [],
  );
  const closePreview = useCallback(() => setPreview(null), []);

  // --- the page's top element --------------------------------------------------------------

  const topElement = useRef<HTMLDivElement>(null);

  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    if (latest.current.busy) return;
    setDragState(getAttachments().length >= maxAttachments ? "max" : "normal");
  };
  const onDragLeave = (event: DragEvent) => {
    const next = event.relatedTarget as Node | null;
    if (!next || !topElement.current?.contains(next)) setDragState("none");
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragState("none");
    if (latest.current.busy) return;
    const room = freeSlots(getAttachments());
    if (room <= 0) return;
    const files = pickImageFiles(Array.from(event.dataTransfer?.files ?? []), room);
    if (files.length > 0) attachImageFiles(files);
  };

  const onMouseDown = (event: React.MouseEvent) => beginWindowDrag(event, () => setAnchor(null));

  // --- history dropdown and shell height ---------------------------------------------------

  const dropdown = useRef<HTMLDivElement>(null);
  const shell = useRef<HTMLDivElement | null>(null);
  const lastBarHeight = useRef<number>(overlayConstants.anchorOffset);

  useEffect(() => {
    if (!chatMode || !historyOpen) return;
    const onDown = (event: MouseEvent) => {
      const target = event.target as Element | null;
      if (dropdown.current?.contains(target)) return;
      if (target?.closest("[data-history-toggle]")) return;
      setHistoryOpenState(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [chatMode, historyOpen]);

  useLayoutEffect(() => {
    const element = shell.current;
    if (!element) return;
    if (!chatMode) {
      lastBarHeight.current = element.getBoundingClientRect().height || overlayConstants.anchorOffset;
      element.style.height = "";
      element.style.minHeight = "";
      return;
    }
    if (historyOpen && dropdown.current) {
      const panel = dropdown.current;
      const follow = () => {
        element.style.minHeight = `${panel.offsetTop + panel.offsetHeight + 8}px`;
      };
      follow();
      const observer = new ResizeObserver(follow);
      observer.observe(panel);
      return () => observer.disconnect();
    }
    element.style.minHeight = "";
  }, [chatMode, historyOpen, visibility, showCount]);

  const anchoredRef = useRef(anchor);
  anchoredRef.current = anchor;
  useLayoutEffect(() => {
    const element = shell.current;
    if (!chatMode || !element || !anchoredRef.current || historyOpen) return;
    const start = element.getBoundingClientRect().height || lastBarHeight.current;
    element.style.transition = "none";
    element.style.height = `${start}px`;
    const frame = requestAnimationFrame(() => {
      element.style.transition = "height 0.4s cubic-bezier(0.2, 0.8, 0.2, 1)";
      element.style.height = "600px";
    });
    return () => cancelAnimationFrame(frame);
    // Only entering chat mode starts the growth.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chatMode]);

  const shellRef = useCallback(
    (element: HTMLDivElement | null) => {
      shell.current = element;
      observeShellSize(element);
    },
    [observeShellSize],
  );

  // While an onboarding screen replaces the overlay, the window is sized to its card.
  useLayoutEffect(() => {
    if (onboardingStage === null) return;
    observeShellSize(document.querySelector<HTMLElement>("[data-onboarding-card]"));
  }, [onboardingStage, observeShellSize]);

  if (onboardingStage !== null) {
    return (
      <div className={`overlay-root theme-${theme}`}>
        <OnboardingScreen stage={onboardingStage} onComplete={() => setOnboardingStage(null)} />
      </div>
    );
  }

  const transcript = pendingMessage ? [...messages, pendingMessage] : messages;
  const canSave = !isGenerating && messages.some((message) => message.role === "assistant");

  return (
    <div
      ref={topElement}
      className={`overlay-root theme-${theme} ${anchor ? "is-anchored" : ""}`}
      onMouseDown={onMouseDown}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
    >
      <AnimatePresence mode="wait">
        {visibility === "visible" && (
          <motion.div key={showCount} className="overlay-column" data-testid="overlay-column" {...columnMotion}>
            <div
              ref={shellRef}
              className={`morphing-container flat-chat-shell ${chatMode ? "is-chat" : "is-bar"}`}
              data-testid="shell"
            >
              <AnimatePresence>
                {chatMode && (
                  <ChatView
                    key="chat"
                    messages={transcript}
                    busy={busy}
                    triggers={slashTriggers}
                    onClose={stableCloseOverlay}
                    onSave={history.toggleSaved}
                    isSaved={history.isSaved}
                    canSave={canSave}
                    onHistoryOpen={toggleHistory}
                    onNewConversation={history.requestNewConversation}
                    onImagePreview={openTranscriptPreview}
                  />
                )}
              </AnimatePresence>
              {/* A closed history panel goes at once, so one panel at most is ever on screen. */}
              <AnimatePresence initial={false}>
                {!chatMode && historyOpen && (
                  <motion.div
                    key="history"
                    className="history-bar-panel"
                    initial={{ height: 0, opacity: 0 }}
                    animate={{ height: "auto", opacity: 1 }}
                    transition={{
                      height: { duration: 0.3, ease: [0.33, 1, 0.68, 1] },
                      opacity: { duration: 0.2, delay: 0.08 },
                    }}
                  >
                    {history.renderPanel("bar")}
                  </motion.div>
                )}
              </AnimatePresence>
              {errorNotice && <div className="notice notice-error">{errorNotice}</div>}
              {successNotice && <div className="notice notice-success">{successNotice}</div>}
              <AskBar
                query={query}
                setQuery={setQuery}
                chatMode={chatMode}
                generating={isGenerating}
                pending={pendingFlag}
                submitQuery={onSubmit}
                cancelOrStop={cancelOrStop}
                textBox={textBox}
                quotedSelection={quotedSelection}
                toggleHistory={toggleHistory}
                attachments={pendingFlag ? [] : attachments}
                attachImageFiles={attachImageFiles}
                removeAttachment={removeAttachment}
                openPreview={setPreview}
                takeScreenshotAttachment={takeScreenshotAttachment}
                dragState={dragState}
              />
            </div>
            <AnimatePresence>
              {chatMode && historyOpen && (
                <motion.div
                  key="dropdown"
                  ref={dropdown}
                  className="history-dropdown"
                  initial={{ opacity: 0, y: -8, scale: 0.97 }}
                  animate={{ opacity: 1, y: 0, scale: 1 }}
                  transition={{ type: "spring", stiffness: 400, damping: 30 }}
                >
                  {history.renderPanel("dropdown")}
                </motion.div>
              )}
            </AnimatePresence>
          </motion.div>
        )}
      </AnimatePresence>
      <ImagePreview address={preview} onClose={closePreview} />
    </div>
  );
}
