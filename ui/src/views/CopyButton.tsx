import { useEffect, useRef, useState } from "react";
import { AnimatePresence, motion } from "motion/react";
import { Check, Copy } from "lucide-react";

/**
 * `hidden`: the row keeps its place without the button (an answer still streaming), so that the
 * button's arrival changes no layout around a long answer.
 */
export function CopyButton({ text, align, hidden = false }: { text: string; align: "left" | "right"; hidden?: boolean }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = () => {
    navigator.clipboard.writeText(text).then(
      () => {
        clearTimeout(timer.current);
        setCopied(true);
        timer.current = setTimeout(() => setCopied(false), 1500);
      },
      () => {},
    );
  };

  return (
    <div className={`copy-row ${align === "right" ? "justify-end" : "justify-start"}`}>
      {!hidden && (
        <button type="button" className="copy-button" aria-label={copied ? "Copied" : "Copy message"} onClick={copy}>
          <AnimatePresence mode="wait" initial={false}>
            <motion.span
              key={copied ? "check" : "copy"}
              className="flex"
              initial={{ opacity: 0, scale: 0.8 }}
              animate={{ opacity: 1, scale: 1 }}
              exit={{ opacity: 0, scale: 0.8 }}
              transition={{ duration: 0.1 }}
            >
              {copied ? <Check size={14} /> : <Copy size={14} />}
            </motion.span>
          </AnimatePresence>
        </button>
      )}
    </div>
  );
}
