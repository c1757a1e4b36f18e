import { useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent, type RefObject } from "react";
import { AnimatePresence, motion } from "motion/react";
import { Clock, Scan } from "lucide-react";
import type { AttachedImage } from "./attachments";
import { freeSlots, pickImageFiles } from "./attachments";
import { carriesFileList, readClipboardImages } from "./clipboardImages";
import { ImageThumbnails } from "./ImageThumbnails";
import { InputHighlightMirror } from "./InputHighlightMirror";
import { truncateQuote } from "./quote";
import { trimWhiteSpace } from "../util/whiteSpace";
import { SendButton } from "./SendButton";
import { Tooltip } from "../views/Tooltip";
import { maxAttachments, pasteOverflowMs } from "./constants";
import { findTriggerSpans } from "../commands/triggerSpans";
import { useCommandSuggestions } from "../commands/useCommandSuggestions";

export type DragState = "none" | "normal" | "max";

export const textBoxMaxHeight = 144;

/** The text box's height follows its content up to 144 px. */
export function fitTextBox(box: HTMLTextAreaElement | null): void {
  if (!box) return;
  box.style.height = "auto";
  box.style.height = `${Math.min(box.scrollHeight, textBoxMaxHeight)}px`;
}

export interface AskBarProps {
  query: string;
  setQuery: (text: string) => void;
  chatMode: boolean;
  generating: boolean;
  pending: boolean;
  submitQuery: () => void;
  cancelOrStop: () => void;
  textBox: RefObject<HTMLTextAreaElement | null>;
  quotedSelection: string | null;
  toggleHistory: () => void;
  attachments: AttachedImage[];
  attachImageFiles: (files: Blob[]) => void;
  removeAttachment: (id: string) => void;
  openPreview: (address: string) => void;
  takeScreenshotAttachment: () => void;
  dragState: DragState;
}

export function AskBar(props: AskBarProps) {
  const { query, setQuery, chatMode, generating, pending, textBox, attachments } = props;
  const busy = generating || pending;
  const mirror = useRef<HTMLDivElement>(null);
  const [pasteOverflow, setPasteOverflow] = useState(false);
  const overflowTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(overflowTimer.current), []);

  // A paste answered later by the host is judged by the composer as it is then.
  const current = useRef({ attachments, busy });
  current.current = { attachments, busy };

  const suggestions = useCommandSuggestions({ query, setQuery, busy });

  useLayoutEffect(() => fitTextBox(textBox.current), [query, textBox]);
  useEffect(() => textBox.current?.focus(), [textBox]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (suggestions.open && suggestions.handleKeyDown(event)) {
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      props.submitQuery();
    }
  };

  // A paste's images go where there is room; with none, "Max 3 images" shows for a while.
  // Answers true when some were attached.
  const attachPasted = (files: File[], anyImage: boolean): boolean => {
    const room = freeSlots(current.current.attachments);
    if (room <= 0) {
      if (anyImage) {
        setPasteOverflow(true);
        clearTimeout(overflowTimer.current);
        overflowTimer.current = setTimeout(() => setPasteOverflow(false), pasteOverflowMs);
      }
      return false;
    }
    const picked = pickImageFiles(files, room);
    if (picked.length > 0) props.attachImageFiles(picked);
    return picked.length > 0;
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    if (busy) return;
    const data = event.clipboardData;
    const list = data ? Array.from(data.items) : [];
    if (list.some((item) => item.type.startsWith("image/"))) {
      const files = list
        .filter((item) => item.kind === "file" && item.type.startsWith("image/"))
        .map((item) => item.getAsFile())
        .filter((file): file is File => file !== null);
      if (attachPasted(files, true)) event.preventDefault();
      return;
    }
    // No image in the event: the web view may have left out what the clipboard holds (an
    // image, the files of a copied list), so the host is asked. Plain text pastes as it is; a
    // file list's text is put in only when the list held no image.
    const text = data?.getData("text/plain") ?? "";
    const fileList = carriesFileList(data);
    if (text !== "" && !fileList) return;
    if (fileList) event.preventDefault();
    const box = event.currentTarget;
    void readClipboardImages().then((files) => {
      if (current.current.busy) return;
      if (attachPasted(files, files.length > 0) || !fileList || text === "") return;
      box.focus();
      document.execCommand("insertText", false, text);
    });
  };

  const full = attachments.length >= maxAttachments;
  const ready = !busy && (trimWhiteSpace(query) !== "" || attachments.length > 0);
  const showMax = props.dragState === "max" || (pasteOverflow && props.dragState === "none");

  return (
    <div className={`ask-bar ${props.dragState !== "none" ? `is-drag-${props.dragState}` : ""}`} data-testid="ask-bar">
      {props.quotedSelection !== null && (
        <div className="composer-quote select-text">“{truncateQuote(props.quotedSelection)}”</div>
      )}
      {showMax && <div className="composer-max">Max 3 images</div>}
      <ImageThumbnails
        items={attachments.map((a) => ({ id: a.id, src: a.blobUrl, loading: a.filePath === null }))}
        size={56}
        onPreview={(item) => props.openPreview(item.src)}
        onRemove={(item) => props.removeAttachment(item.id)}
      />
      <AnimatePresence initial={false}>
        {suggestions.open && suggestions.panel && (
          <motion.div
            className="overflow-hidden"
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={{ height: { duration: 0.2, ease: [0.16, 1, 0.3, 1] }, opacity: { duration: 0.15 } }}
          >
            {suggestions.panel}
          </motion.div>
        )}
      </AnimatePresence>
      <div className="composer-row">
        <img src="/idrevan-logo.ico" alt="Idrevan Plenx" className={`composer-logo ${chatMode ? "is-chat" : ""}`} draggable={false} />
        {!chatMode && (
          <button type="button" className="icon-button" aria-label="Open history" data-history-toggle="" onClick={props.toggleHistory}>
            <Clock size={16} />
          </button>
        )}
        <div className="composer-input">
          <InputHighlightMirror ref={mirror} spans={findTriggerSpans(query)} />
          <textarea
            ref={textBox}
            className="composer-textbox composer-typography"
            rows={1}
            value={query}
            disabled={busy}
            placeholder={chatMode ? "Reply..." : "Ask Idrevan Plenx anything..."}
            aria-label="Message"
            onChange={(event) => {
              suggestions.noteEdit();
              setQuery(event.target.value);
            }}
            onKeyDown={onKeyDown}
            onPaste={onPaste}
            onScroll={(event) => {
              if (mirror.current) mirror.current.scrollTop = event.currentTarget.scrollTop;
            }}
          />
        </div>
        <Tooltip label={full ? "Maximum 3 images attached" : "Take a screenshot"}>
          <button
            type="button"
            className="icon-button"
            aria-label="Take screenshot"
            disabled={full || busy}
            onClick={props.takeScreenshotAttachment}
          >
            <Scan size={16} />
          </button>
        </Tooltip>
        <SendButton busy={busy} ready={ready} onSend={props.submitQuery} onStop={props.cancelOrStop} />
      </div>
    </div>
  );
}
