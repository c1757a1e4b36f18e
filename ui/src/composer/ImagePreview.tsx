import { useEffect } from "react";
import { AnimatePresence, motion } from "motion/react";
import { X } from "lucide-react";

/** A full-window image; while open it takes Escape before every other handler. */
export function ImagePreview({ address, onClose }: { address: string | null; onClose: () => void }) {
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
