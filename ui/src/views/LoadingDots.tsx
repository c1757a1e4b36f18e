import { useEffect, useState } from "react";
import { motion } from "motion/react";
import { loadingDotPath, loadingDotState, runLoadingWalk, type LoadingWalk } from "./loadingDots";

export function LoadingDots() {
  const [walk, setWalk] = useState<LoadingWalk>({ index: 0, hold: false });
  useEffect(() => runLoadingWalk(setWalk), []);
  const cells = Array.from({ length: 9 }, (_, i) => i);
  return (
    <motion.div
      role="status"
      aria-label="AI is thinking"
      className="loading-dots"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      exit={{ opacity: 0 }}
      transition={{ duration: 0.2 }}
    >
      {cells.map((cell) => {
        const order = loadingDotPath.findIndex(([row, column]) => row * 3 + column === cell);
        return <span key={cell} className="loading-dot" data-state={loadingDotState(order, walk.index, walk.hold)} />;
      })}
    </motion.div>
  );
}
