import { useEffect, useLayoutEffect, useState, type CSSProperties } from "react";
import { AnimatePresence, motion } from "motion/react";
import { X } from "lucide-react";

const shellSelector = '[data-testid="shell"]';

/**
 * The shell's box and rounded corners while `open`, followed as the shell or the window changes
 * size, and kept once closed; undefined without a shell (the preview then fills the window).
 */
function useShellOutline(open: boolean): CSSProperties | undefined {
  const [outline, setOutline] = useState<CSSProperties>();
  useLayoutEffect(() => {
    // A closing preview fades where it was.
    if (!open) return;
    const shell = document.querySelector<HTMLElement>(shellSelector);
    if (!shell) {
      setOutline(undefined);
      return;
    }
    const measure = () => {
      const box = shell.getBoundingClientRect();
      setOutline({
        left: box.left,
        top: box.top,
        width: box.width,
        height: box.height,
        right: "auto",
        bottom: "auto",
        borderRadius: getComputedStyle(shell).borderRadius,
      });
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(shell);
    window.addEventListener("resize", measure);
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [open]);
  return outline;
}

/**
 * An image over the shell, its dimmed backdrop inside the shell's rounded outline; while open it
 * takes Escape before every other handler.
 */
export function ImagePreview({ address, onClose }: { address: string | null; onClose: () => void }) {
  const outline = useShellOutline(address !== null);
  useEffect(() => {
    if (!address) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [address, onClose]);

  return (
    <AnimatePresence>
      {address && (
        <motion.div
          role="dialog"
          aria-label="Image preview"
          className="image-preview"
          style={outline}
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.15 }}
          onClick={onClose}
        >
          <motion.img
            src={address}
            alt="Preview"
            className="image-preview-image"
            initial={{ scale: 0.9 }}
            animate={{ scale: 1 }}
            transition={{ type: "spring", stiffness: 400, damping: 30 }}
            onClick={(event) => event.stopPropagation()}
          />
          <button type="button" className="image-preview-close" aria-label="Close preview" onClick={onClose}>
            <X size={16} />
          </button>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
