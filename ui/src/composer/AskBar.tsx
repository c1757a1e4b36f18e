import { useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent, type RefObject } from "react";
import { AnimatePresence, motion } from "motion/react";
import { Clock, Scan } from "lucide-react";
import type { AttachedImage } from "./attachments";
import { freeSlots, pickImageFiles } from "./attachments";
import { ImageThumbnails } from "./ImageThumbnails";
import { InputHighlightMirror } from "./InputHighlightMirror";
import { trimWhiteSpace, truncateQuote } from "./quote";
import { SendButton } from "./SendButton";
import { Tooltip } from "../views/Tooltip";
import { maxAttachments, pasteOverflowMs } from "../app/constants";
import type { SlashCommandPlugin } from "../app/extensions";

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
  commands: SlashCommandPlugin;
}

export function AskBar(props: AskBarProps) {
  const { query, setQuery, chatMode, generating, pending, textBox, attachments, commands } = props;
  const busy = generating || pending;
  const mirror = useRef<HTMLDivElement>(null);
  const [pasteOverflow, setPasteOverflow] = useState(false);
  const overflowTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(overflowTimer.current), []);

  const suggestions = commands.useSuggestions({
    query,
    setQuery,
    busy,
    focusTextBox: () => textBox.current?.focus(),
  });

  useLayoutEffect(() => fitTextBox(textBox.current), [query, textBox]);
  useEffect(() => textBox.current?.focus(), [textBox]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (suggestions.open && suggestions.onKeyDown(event)) {
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      props.submitQuery();
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const items = event.clipboardData?.items;
    if (!items || items.length === 0 || busy) return;
    const list = Array.from(items);
    const room = freeSlots(attachments);
    if (room <= 0) {
      if (list.some((item) => item.type.startsWith("image/"))) {
        setPasteOverflow(true);
        clearTimeout(overflowTimer.current);
        overflowTimer.current = setTimeout(() => setPasteOverflow(false), pasteOverflowMs);
      }
      return;
    }
    const files = list
      .filter((item) => item.kind === "file" && item.type.startsWith("image/"))
      .map((item) => item.getAsFile())
      .filter((file): file is File => file !== null);
    const picked = pickImageFiles(files, room);
    if (picked.length === 0) return;
    event.preventDefault();
    props.attachImageFiles(picked);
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
          <InputHighlightMirror ref={mirror} spans={commands.findTriggerSpans(query)} />
          <textarea
            ref={textBox}
            className="composer-textbox composer-typography"
            rows={1}
            value={query}
            disabled={busy}
            placeholder={chatMode ? "Reply..." : "Ask Idrevan Plenx anything..."}
            aria-label="Message"
            onChange={(event) => {
              suggestions.onEdit();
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
