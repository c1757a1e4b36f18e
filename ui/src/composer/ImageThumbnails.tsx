import { AnimatePresence, motion } from "motion/react";
import { Loader2, X } from "lucide-react";

export interface ThumbnailItem {
  id: string;
  /** What the thumbnail shows: an object address or a stored file's asset address. */
  src: string;
  /** The stored path or object address the item stands for, when it differs from `src`. */
  path?: string;
  loading: boolean;
  placeholder?: boolean;
}

interface ImageThumbnailsProps {
  items: ThumbnailItem[];
  size: number;
  onPreview: (item: ThumbnailItem) => void;
  onRemove?: (item: ThumbnailItem) => void;
}

const pop = {
  initial: { scale: 0.8, opacity: 0 },
  animate: { scale: 1, opacity: 1 },
  exit: { scale: 0.8, opacity: 0 },
  transition: { type: "spring" as const, stiffness: 400, damping: 25 },
};

export function ImageThumbnails({ items, size, onPreview, onRemove }: ImageThumbnailsProps) {
  if (items.length === 0) return null;
  return (
    <ul className="thumbnails" aria-label="Attached images">
      <AnimatePresence initial={true}>
        {items.map((item) => (
          <motion.li key={item.id} layout className="thumbnail group" style={{ width: size, height: size }} {...pop}>
            {item.placeholder ? (
              <div className="thumbnail-placeholder" role="status" aria-label="Capturing screen...">
                <Loader2 size={16} className="animate-spin" />
              </div>
            ) : (
              <button type="button" className="thumbnail-button" aria-label="Preview image" onClick={() => onPreview(item)}>
                <img src={item.src} alt="" className={item.loading ? "opacity-50" : undefined} draggable={false} />
                {item.loading && (
                  <span className="thumbnail-spinner" data-loading="">
                    <Loader2 size={16} className="animate-spin" />
                  </span>
                )}
              </button>
            )}
            {onRemove && (
              <button type="button" className="thumbnail-remove" aria-label="Remove image" onClick={() => onRemove(item)}>
                <X size={12} />
              </button>
            )}
          </motion.li>
        ))}
      </AnimatePresence>
    </ul>
  );
}
