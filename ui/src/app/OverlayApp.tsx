// The page's root controller: the reset on every show and the clearing on every hide, window
// size and drag, theme, and the shell around the chat view, the history panel and the composer.
// Visibility, the composer's state and the shell's height are hooks of their own.
import { useCallback, useEffect, useEffectEvent, useLayoutEffect, useMemo, useRef, useState, type DragEvent } from "react";
import { AnimatePresence, motion } from "motion/react";
import { assetUrl, invoke } from "../host/bridge";
import { ChatStream } from "../chat/ChatStream";
import { useChatSummary } from "../chat/useChatStream";
import type { ChatMessage } from "../chat/types";
import { AskBar, fitTextBox, type DragState } from "../composer/AskBar";
import { ImagePreview } from "../composer/ImagePreview";
import { freeSlots, pickImageFiles, useAttachments } from "../composer/attachments";
import { droppedFiles } from "../composer/clipboardImages";
import { useComposerState } from "../composer/composerState";
import { submitQuery, type PendingSubmission, type SubmitShell } from "../composer/submit";
import { slashTriggers } from "../commands/slashCommands";
import { useHistory } from "../history/useHistory";
import { OnboardingScreen } from "../onboarding/OnboardingScreen";
import { maxAttachments } from "../composer/constants";
import { overlayConstants } from "./constants";
import type { VisibilityPayload } from "./handshake";
import { useOverlayVisibility } from "./useOverlayVisibility";
import { useShellHeight } from "./useShellHeight";
import { useStartupSettings } from "./useStartupSettings";
import { useTheme } from "./useTheme";
import { ChatView, warmUpAnswerViewsAfterFrame } from "./answerViews";
import { warmUpCompositor } from "./compositorWarmUp";
import { useTypingGoesToTextBox } from "./typingFocus";
import { beginWindowDrag } from "./windowDrag";
import { useWindowSizing, type BottomAnchor } from "./windowSizing";
import { warmUpAnswerViews } from "../views/markdown/warmUp";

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

// The column's entrance is painted with the page, frame by frame (a callback on every frame keeps
// the animation from the compositor), so that its first frame waits for no shader the page's
// plain frames do not need; the compositor is warmed up once it is over (see compositorWarmUp).
const paintedWithPage = { onUpdate: () => {} };

/** Where a show puts the window: against the screen's bottom when it would not fit below. */
function anchorFor(payload: VisibilityPayload): BottomAnchor | null {
  const x = payload.window_x ?? null;
  const y = payload.window_y ?? null;
  const bottom = payload.screen_bottom_y ?? null;
  const anchored = y !== null && bottom !== null && y + overlayConstants.flipThreshold > bottom;
  return anchored && x !== null ? { x, bottomY: y + overlayConstants.anchorOffset } : null;
}

export function OverlayApp() {
  const chat = useMemo(() => new ChatStream(), []);
  const { hasMessages, hasAnswer, isGenerating } = useChatSummary(chat);
  const settings = useStartupSettings();
  const [theme, setTheme] = useTheme();

  const [historyOpen, setHistoryOpen] = useState(false);
  const [onboardingStage, setOnboardingStage] = useState<string | null>(null);
  const [anchor, setAnchor] = useState<BottomAnchor | null>(null);
  const [dragState, setDragState] = useState<DragState>("none");
  const [preview, setPreview] = useState<string | null>(null);

  const textBox = useRef<HTMLTextAreaElement>(null);
  const resetTextBoxHeight = useCallback(() => {
    requestAnimationFrame(() => fitTextBox(textBox.current));
  }, []);
  const focusTextBoxSoon = useCallback(() => {
    requestAnimationFrame(() => {
      const box = textBox.current;
      box?.focus();
      box?.setSelectionRange(box.value.length, box.value.length);
    });
  }, []);

  const { attachments, getAttachments, attachImageFiles, removeAttachment, clearAttachments } = useAttachments();
  const composer = useComposerState(resetTextBoxHeight);
  const { dispatch, abandonCapture } = composer;
  const { query, quote, pending, errorNotice, successNotice } = composer.state;
  const setQuery = useCallback((text: string) => dispatch({ type: "setQuery", query: text }), [dispatch]);

  const chatMode = hasMessages || isGenerating || pending !== null;
  const busy = isGenerating || pending !== null;
  const { observeShellSize, resetGrowOnly } = useWindowSizing({ generating: isGenerating, anchor });

  const toggleHistory = useCallback(() => {
    warmUpAnswerViews();
    setHistoryOpen((open) => !open);
  }, []);

  const history = useHistory({
    chat,
    hasMessages,
    isGenerating,
    modelConfig: settings.modelConfig,
    historyOpen,
    setHistoryOpen,
    clearForNewConversation: () => {
      setHistoryOpen(false);
      clearAttachments();
      abandonCapture();
      dispatch({ type: "newConversation" });
    },
  });
  // A finished turn is stored by the history binding of the latest render.
  const persistTurn = useEffectEvent((user: ChatMessage, assistant: ChatMessage) =>
    history.persistTurn(user, assistant),
  );
  useEffect(() => {
    chat.onTurnComplete = (user, assistant) => persistTurn(user, assistant);
    return () => {
      chat.onTurnComplete = () => {};
    };
  }, [chat]);

  // --- visibility -------------------------------------------------------------------------

  const onHide = useCallback(() => {
    void chat.cancel();
    setAnchor(null);
    abandonCapture();
    dispatch({ type: "setQuote", quote: null });
    setPreview(null);
    clearAttachments();
  }, [chat, abandonCapture, dispatch, clearAttachments]);

  const { visibility, showCount, close } = useOverlayVisibility({
    generating: isGenerating,
    onShow: (payload) => {
      setAnchor(anchorFor(payload));
      resetGrowOnly();
      setHistoryOpen(false);
      clearAttachments();
      abandonCapture();
      dispatch({ type: "show", selection: payload.selected_text ?? null });
      chat.reset();
      history.resetPersistence();
    },
    onHide,
    onOnboarding: setOnboardingStage,
  });

  useTypingGoesToTextBox(textBox, visibility === "hidden", setQuery);

  useEffect(() => {
    if (visibility !== "visible") return;
    focusTextBoxSoon();
    void warmUpAnswerViewsAfterFrame();
  }, [visibility, focusTextBoxSoon]);

  // --- composer -----------------------------------------------------------------------------

  const park = (submission: PendingSubmission) => {
    const list = getAttachments();
    const message: ChatMessage = { id: crypto.randomUUID(), role: "user", content: submission.query };
    if (submission.context !== undefined) message.quotedText = submission.context;
    if (list.length > 0) message.imagePaths = list.map((item) => item.filePath ?? item.blobUrl);
    composer.wait({ kind: "submission", submission, message });
  };

  const submitShell = (): SubmitShell => ({
    query,
    isGenerating,
    quotedSelection: quote,
    apiKeyPresent: settings.apiKeyPresent,
    attachments: getAttachments,
    setErrorNotice: (text) => dispatch({ type: "setErrorNotice", text }),
    setSuccessNotice: (text) => dispatch({ type: "setSuccessNotice", text }),
    setTheme,
    setApiKeyPresent: settings.setApiKeyPresent,
    setQuery,
    setQuotedSelection: (text) => dispatch({ type: "setQuote", quote: text }),
    resetTextBoxHeight,
    clearComposer: composer.clear,
    clearAttachments,
    beginCapture: composer.beginCapture,
    ask: (text, askQuote, paths, think, prompt) => chat.ask(text, askQuote, paths, think, prompt),
    park,
  });

  const onSubmit = () => submitQuery(submitShell());

  // A parked submission goes out once every image is saved, or comes back when none is left.
  useEffect(() => {
    if (pending?.kind !== "submission") return;
    const { submission } = pending;
    if (attachments.length === 0) {
      dispatch({ type: "dropPending", putBack: true });
      return;
    }
    if (attachments.some((item) => item.filePath === null)) return;
    dispatch({ type: "dropPending", putBack: false });
    chat.ask(
      submission.query,
      submission.context,
      attachments.map((item) => item.filePath as string),
      submission.think || undefined,
      submission.promptOverride,
    );
    dispatch({ type: "setQuote", quote: null });
    clearAttachments();
  }, [attachments, pending, chat, dispatch, clearAttachments]);

  const cancelOrStop = () => {
    if (pending === null) {
      void chat.cancel();
      return;
    }
    // A capture that a hide abandoned has nothing to put back.
    const putBack = pending.kind === "submission" || !pending.capture.abandoned;
    abandonCapture();
    dispatch({ type: "dropPending", putBack });
    focusTextBoxSoon();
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
  const column = useRef<HTMLDivElement>(null);

  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    if (busy) return;
    setDragState(getAttachments().length >= maxAttachments ? "max" : "normal");
  };
  const onDragLeave = (event: DragEvent) => {
    const next = event.relatedTarget as Node | null;
    if (!next || !topElement.current?.contains(next)) setDragState("none");
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragState("none");
    if (busy || freeSlots(getAttachments()) <= 0) return;
    void droppedFiles(event.dataTransfer).then((dropped) => {
      const files = pickImageFiles(dropped, freeSlots(getAttachments()));
      if (files.length > 0) attachImageFiles(files);
    });
  };

  const onMouseDown = (event: React.MouseEvent) => beginWindowDrag(event, () => setAnchor(null));

  // --- history dropdown and shell height ---------------------------------------------------

  const { shellRef, dropdownRef } = useShellHeight({
    chatMode,
    historyOpen,
    anchored: anchor !== null,
    mountKey: `${visibility}:${showCount}`,
    observeShellSize,
  });

  useEffect(() => {
    if (!chatMode || !historyOpen) return;
    const onDown = (event: MouseEvent) => {
      const target = event.target as Element | null;
      if (dropdownRef.current?.contains(target)) return;
      if (target?.closest("[data-history-toggle]")) return;
      setHistoryOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [chatMode, historyOpen, dropdownRef]);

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

  const canSave = !isGenerating && hasAnswer;

  return (
    <div
      ref={topElement}
      className={`overlay-root theme-${theme} ${anchor ? "is-anchored" : ""}`}
      onMouseDown={onMouseDown}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
    >
      {/* Once the window is hidden the column has left: one whose spring outlasted the hide (a
          hidden window gets no frames to end it) is dropped, so that the next show's text box
          is there at once and takes what is typed. */}
      <AnimatePresence mode="wait" key={visibility === "hidden" ? "hidden" : "shown"}>
        {visibility === "visible" && (
          <motion.div
            key={showCount}
            ref={column}
            className="overlay-column"
            data-testid="overlay-column"
            {...columnMotion}
            {...paintedWithPage}
            onAnimationComplete={(done) => {
              if (done === columnMotion.animate) void warmUpCompositor(column.current);
            }}
          >
            <div
              ref={shellRef}
              className={`morphing-container flat-chat-shell ${chatMode ? "is-chat" : "is-bar"}`}
              data-testid="shell"
            >
              <AnimatePresence>
                {chatMode && (
                  <ChatView
                    key="chat"
                    chat={chat}
                    pending={pending?.message ?? null}
                    busy={busy}
                    triggers={slashTriggers}
                    onClose={close}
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
                pending={pending !== null}
                submitQuery={onSubmit}
                cancelOrStop={cancelOrStop}
                textBox={textBox}
                quotedSelection={quote}
                toggleHistory={toggleHistory}
                attachments={pending ? [] : attachments}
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
                  ref={dropdownRef}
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
