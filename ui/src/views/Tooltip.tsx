import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { AnimatePresence, motion } from "motion/react";
import { placeTooltip, type TooltipPlacement } from "./tooltipPlacement";

let layer: HTMLElement | null = null;

// One fixed layer above everything, made at the first hover.
function tooltipLayer(): HTMLElement {
  if (!layer || !layer.isConnected) {
    layer = document.createElement("div");
    layer.className = "tooltip-layer";
    document.body.appendChild(layer);
  }
  return layer;
}

export function Tooltip({ label, children }: { label: string; children: ReactNode }) {
  const anchor = useRef<HTMLSpanElement>(null);
  const [placement, setPlacement] = useState<TooltipPlacement | null>(null);
  const [target, setTarget] = useState<HTMLElement | null>(null);
  const frame = useRef(0);

  useEffect(() => {
    const hide = () => setPlacement(null);
    window.addEventListener("focus", hide);
    return () => {
      window.removeEventListener("focus", hide);
      cancelAnimationFrame(frame.current);
    };
  }, []);

  const show = () => {
    setTarget(tooltipLayer());
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      const box = anchor.current?.getBoundingClientRect();
      if (box) setPlacement(placeTooltip(box, window.innerWidth));
    });
  };
  const hide = () => {
    cancelAnimationFrame(frame.current);
    setPlacement(null);
  };

  // A press or a click on the control (by pointer or key) may open something where the tooltip
  // sits: it goes then, and comes back only with the next hover.
  return (
    <span
      ref={anchor}
      className="inline-flex"
      onMouseEnter={show}
      onMouseLeave={hide}
      onMouseDownCapture={hide}
      onClickCapture={hide}
    >
      {children}
      {target &&
        createPortal(
          <AnimatePresence>
            {placement && (
              <motion.div
                role="tooltip"
                className="tooltip"
                style={{ left: placement.left, top: placement.top, x: "-50%" }}
                initial={{ opacity: 0, scale: 0.92, y: -4 }}
                animate={{ opacity: 1, scale: 1, y: 0 }}
                exit={{ opacity: 0, scale: 0.92, y: -4 }}
                transition={{ duration: 0.18, ease: [0.23, 1, 0.32, 1] }}
              >
                <span className="tooltip-arrow" style={{ left: `calc(50% + ${placement.arrowShift}px)` }} />
                {label}
              </motion.div>
            )}
          </AnimatePresence>,
          target,
        )}
    </span>
  );
}
