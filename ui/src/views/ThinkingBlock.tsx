import { useState } from "react";
import { AnimatePresence, motion } from "motion/react";
import { CircleCheck, Clock } from "lucide-react";
import { MarkdownView } from "./markdown";
import { ThinkingLabel } from "./ThinkingLabel";
import { stripThinkingHeading } from "./thinking";

export function ThinkingBlock({ text, arriving }: { text: string; arriving: boolean }) {
  const [expanded, setExpanded] = useState(false);
  if (!text) return null;
  return (
    <div className="thinking-block">
      <button
        type="button"
        className="thinking-toggle"
        aria-label="Toggle thinking details"
        aria-expanded={expanded}
        onClick={() => setExpanded((value) => !value)}
      >
        <span className="thinking-sign" style={{ transform: `rotate(${expanded ? 180 : 90}deg)` }}>
          ▲
        </span>
        {arriving ? <ThinkingLabel /> : <span className="thinking-done-label">Thought process</span>}
      </button>
      <AnimatePresence initial={false}>
        {expanded && (
          <motion.div
            className="overflow-hidden"
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={{ duration: 0.2 }}
          >
            <div className="thinking-panel">
              <div className="thinking-rail">
                <Clock size={16} className={arriving ? "animate-spin" : undefined} />
                <div className="thinking-line" />
              </div>
              <div className="min-w-0 flex-1">
                <div className="opacity-70">
                  {/* Read only when shown: reading a reasoning that grows copies all of it. */}
                  <MarkdownView text={stripThinkingHeading(text)} streaming={arriving} />
                </div>
                {!arriving && (
                  <div className="thinking-finished">
                    <CircleCheck size={12} />
                    Done
                  </div>
                )}
              </div>
            </div>
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}
