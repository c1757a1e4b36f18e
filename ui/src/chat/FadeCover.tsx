import { useEffect, useState } from "react";
import { motion } from "motion/react";

// How long the view takes to fade in or out.
const fadeSeconds = 0.2;

function covered(target: unknown): boolean {
  return typeof target === "object" && target !== null && (target as { opacity?: unknown }).opacity === 1;
}

/**
 * The view's fades, drawn as a cover in the chat shell's colour over the view, which fades out as
 * the view appears and in as it leaves: over the flat shell the same pixels as fading the view
 * itself, without drawing the whole transcript through an intermediate surface while it fades
 * (a software renderer compiles new shaders for each conversation's layers, for hundreds of
 * milliseconds in which no frame is drawn). A view that leaves is removed once covered, or
 * after the fade's time if no frames come (a hidden window).
 */
export function FadeCover({ leaving, onLeft }: { leaving: boolean; onLeft: (() => void) | undefined }) {
  const [appearing, setAppearing] = useState(true);
  useEffect(() => {
    if (!leaving || !onLeft) return;
    const timer = setTimeout(onLeft, fadeSeconds * 1000 + 300);
    return () => clearTimeout(timer);
  }, [leaving, onLeft]);
  if (!appearing && !leaving) return null;
  return (
    <motion.div
      className="chat-view-cover"
      aria-hidden
      initial={{ opacity: leaving ? 0 : 1 }}
      animate={{ opacity: leaving ? 1 : 0 }}
      transition={{ duration: fadeSeconds }}
      onAnimationComplete={(target) => (covered(target) ? onLeft?.() : setAppearing(false))}
    />
  );
}
