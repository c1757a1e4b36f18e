import { motion } from "motion/react";
import { ArrowUp } from "lucide-react";

interface SendButtonProps {
  busy: boolean;
  ready: boolean;
  onSend: () => void;
  onStop: () => void;
}

export function SendButton({ busy, ready, onSend, onStop }: SendButtonProps) {
  const active = busy || ready;
  const pressable = active ? { whileHover: { scale: 1.08 }, whileTap: { scale: 0.92 } } : {};
  if (busy) {
    return (
      <motion.button type="button" className="send-button is-stop" aria-label="Stop generating" onClick={onStop} {...pressable}>
        <span className="stop-square" />
        <svg className="stop-ring" viewBox="0 0 40 40" aria-hidden="true">
          <rect className="stop-ring-head" x="0.75" y="0.75" width="38.5" height="38.5" rx="13" pathLength="100" />
          <rect className="stop-ring-middle" x="0.75" y="0.75" width="38.5" height="38.5" rx="13" pathLength="100" />
          <rect className="stop-ring-tail" x="0.75" y="0.75" width="38.5" height="38.5" rx="13" pathLength="100" />
        </svg>
      </motion.button>
    );
  }
  return (
    <motion.button
      type="button"
      className={`send-button ${ready ? "is-ready" : "is-idle"}`}
      aria-label="Send message"
      disabled={!ready}
      onClick={onSend}
      {...pressable}
    >
      <ArrowUp size={16} />
    </motion.button>
  );
}
