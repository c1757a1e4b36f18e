// Text drawn as it is, in pieces the layout can skip while they are off screen: a block too
// large or too deeply nested for Markdown. The pieces are inline blocks, so a selection across
// them copies the text exactly; a growing text re-slices only its last piece. A piece of one
// line whose spaces are all single ones between other characters is laid out with its spaces
// collapsible: it draws and copies the same, and the web view lays out text whose spaces it must
// keep about eight times slower (150 ms against 20 ms for 96 KB of words).
import { memo, useEffect, useRef, useState } from "react";
import { ownCopy } from "../../util/ownCopy";

const pieceTarget = 8 * 1024;
// A piece ends at a line break if one is this close to the target.
const pieceSlack = 2 * 1024;
// How far back a cut within a line looks for a place that is not beside a space.
const spaceSlack = 16;
const charsPerLine = 70;
const lineHeight = 20;

/** Where the piece starting at `start` ends: after a line break near the target, else at it. */
export function pieceEnd(text: string, start: number): number {
  const target = start + pieceTarget;
  if (target >= text.length) return text.length;
  // Searched within the slack only: a text without line breaks would be read back to its start
  // for every piece.
  const from = Math.max(start, target - pieceSlack);
  const lineEnd = text.slice(from, target).lastIndexOf("\n");
  if (lineEnd >= 0 && from + lineEnd > start) return from + lineEnd + 1;
  // Not beside a space, which would start or end a piece and keep both from being single-spaced.
  for (let end = target; end > Math.max(start + 1, target - spaceSlack); end--) {
    if (text[end - 1] !== " " && text[end] !== " " && !highSurrogate(text, end - 1)) return end;
  }
  // Never between the halves of a surrogate pair.
  return highSurrogate(text, target - 1) ? target + 1 : target;
}

function highSurrogate(text: string, at: number): boolean {
  const code = text.charCodeAt(at);
  return code >= 0xd800 && code <= 0xdbff;
}

// White space that a collapsible layout would draw otherwise: any but a space (line breaks among
// them: the web view's copy turns those of text off screen into spaces), a space beside another,
// a space at either end.
const keptSpace = /[^\S ]| {2}|^ | $/;

/** Whether `piece` draws and copies the same with its spaces collapsible. */
export function singleSpaced(piece: string): boolean {
  return !keptSpace.test(piece);
}

/**
 * The pieces of `text`, reusing those of `previous` while the text only grew: every previous
 * piece but the last is whole and stays (a grown text is told by its first and last whole piece).
 */
export function textPieces(text: string, previous: readonly string[] = []): string[] {
  let whole = previous.length - 1;
  let start = 0;
  for (let i = 0; i < whole; i++) start += previous[i].length;
  const grown =
    whole > 0 &&
    text.startsWith(previous[0]) &&
    text.startsWith(previous[whole - 1], start - previous[whole - 1].length);
  if (!grown) {
    whole = 0;
    start = 0;
  }
  const pieces = previous.slice(0, whole);
  while (start < text.length) {
    const end = pieceEnd(text, start);
    // Kept for the renders to come: a slice would keep this text, grown or not, whole.
    pieces.push(ownCopy(text.slice(start, end)));
    start = end;
  }
  return pieces;
}

export function estimatedHeight(piece: string): number {
  let lines = 0;
  let start = 0;
  while (start <= piece.length) {
    const newline = piece.indexOf("\n", start);
    const end = newline < 0 ? piece.length : newline;
    lines += Math.max(1, Math.ceil((end - start) / charsPerLine));
    if (newline < 0) break;
    start = newline + 1;
  }
  return lines * lineHeight;
}

const Piece = memo(function Piece({ text }: { text: string }) {
  return (
    <span
      className={singleSpaced(text) ? "plain-text-piece is-single-spaced" : "plain-text-piece"}
      style={{ containIntrinsicSize: `auto ${estimatedHeight(text)}px` }}
    >
      {text}
    </span>
  );
});

// Pieces added a frame: a text of megabytes enters over some frames instead of in one. A piece
// is laid out in full in the frame it enters, before the layout can tell it is off screen.
const piecesPerFrame = 12;

export function PlainText({ text }: { text: string }) {
  const pieces = useRef<string[]>([]);
  pieces.current = textPieces(text, pieces.current);
  const [shown, setShown] = useState(piecesPerFrame);
  const total = pieces.current.length;
  useEffect(() => {
    if (shown >= total) return;
    const frame = requestAnimationFrame(() => setShown((n) => n + piecesPerFrame));
    return () => cancelAnimationFrame(frame);
  }, [shown, total]);
  return (
    <pre className="plain-text" data-plain-text="">
      {pieces.current.slice(0, shown).map((piece, i) => (
        <Piece key={i} text={piece} />
      ))}
    </pre>
  );
}
