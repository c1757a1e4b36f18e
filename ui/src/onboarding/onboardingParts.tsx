// The building blocks both first-run screens share: the card, key caps, chips, step cards and the
// gradient action button.

import { motion } from "motion/react";
import type { CSSProperties, ReactNode } from "react";

export const logoIconPath = "/assets/vupo-DvGub3tK.ico";
export const cardWidthPx = 420;

const fontStack =
  '"Inter", -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, Oxygen, Ubuntu, Cantarell, "Open Sans", "Helvetica Neue", sans-serif';

const cardStyle: CSSProperties = {
  width: cardWidthPx,
  background:
    "radial-gradient(ellipse 80% 55% at 50% 0%, rgba(255,141,92,0.14) 0%, rgba(28,24,20,0.97) 60%), rgba(28,24,20,0.97)",
  border: "1px solid rgba(255, 141, 92, 0.2)",
  borderRadius: 24,
  padding: "32px 26px 26px",
  boxShadow: "0 0 40px rgba(255,100,40,0.07)",
  fontFamily: fontStack,
  position: "relative",
  overflow: "hidden",
};

export function OnboardingCard({ children, label }: { children: ReactNode; label: string }) {
  return (
    <div className="fixed inset-0 flex items-center justify-center bg-transparent" role="dialog" aria-label={label}>
      <motion.div
        data-onboarding-card=""
        style={cardStyle}
        initial={{ opacity: 0, scale: 0.97, y: 8 }}
        animate={{ opacity: 1, scale: 1, y: 0 }}
        transition={{ type: "spring", stiffness: 300, damping: 28 }}
      >
        {children}
      </motion.div>
    </div>
  );
}

export function KeyCap({ children }: { children: ReactNode }) {
  return (
    <span
      className="mx-1 inline-block px-1.5 align-middle text-[11px] leading-[18px]"
      style={{
        color: "rgba(255,255,255,0.55)",
        background: "rgba(255,255,255,0.06)",
        border: "1px solid rgba(255,255,255,0.12)",
        borderBottom: "2px solid rgba(255,255,255,0.08)",
        borderRadius: 4,
      }}
    >
      {children}
    </span>
  );
}

export function CodeChip({ children }: { children: ReactNode }) {
  return (
    <code
      className="mx-1 inline-block rounded px-1.5 align-middle font-mono text-[11px] leading-[18px]"
      style={{
        color: "rgba(255,141,92,0.75)",
        background: "rgba(255,141,92,0.08)",
        border: "1px solid rgba(255,141,92,0.15)",
      }}
    >
      {children}
    </code>
  );
}

export function KeyLabel({ children }: { children: ReactNode }) {
  return (
    <kbd
      className="mx-0.5 inline-block rounded px-1 font-sans text-[11px]"
      style={{ background: "rgba(255,255,255,0.06)", border: "1px solid rgba(255,255,255,0.12)" }}
    >
      {children}
    </kbd>
  );
}

export function Divider({ spaced = false }: { spaced?: boolean }) {
  return <div style={{ height: 1, background: "rgba(255,255,255,0.05)", margin: spaced ? "16px 0" : 0 }} />;
}

export function Spinner() {
  return (
    <svg
      role="img"
      aria-label="Checking..."
      width={16}
      height={16}
      viewBox="0 0 16 16"
      className="animate-spin"
      style={{ animationDuration: "0.8s" }}
    >
      <circle cx={8} cy={8} r={6} fill="none" stroke="currentColor" strokeOpacity={0.3} strokeWidth={2} />
      <path d="M8 2a6 6 0 0 1 6 6" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" />
    </svg>
  );
}

const gradient = "linear-gradient(135deg, #ff8d5c 0%, #d45a1e 100%)";

export interface PrimaryActionButtonProps {
  children: ReactNode;
  onClick?: () => void;
  busy?: boolean;
  disabled?: boolean;
}

export function PrimaryActionButton({ children, onClick, busy = false, disabled = false }: PrimaryActionButtonProps) {
  const inactive = busy || disabled;
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={inactive}
      className={
        "mb-2.5 flex w-full items-center justify-center gap-2 text-sm font-semibold text-white transition-[filter] duration-150 " +
        (inactive ? "" : "hover:brightness-110")
      }
      style={{
        padding: 13,
        borderRadius: 14,
        background: inactive ? "rgba(255,141,92,0.4)" : gradient,
        opacity: inactive ? 0.7 : 1,
        boxShadow: inactive ? "none" : "0 4px 24px rgba(255,100,40,0.35), inset 0 1px 0 rgba(255,255,255,0.15)",
      }}
    >
      {busy && <Spinner />}
      {children}
    </button>
  );
}

export function GetStartedButton({ onClick }: { onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="w-full text-sm font-semibold text-white"
      style={{ padding: 12, borderRadius: 12, background: gradient, boxShadow: "0 4px 20px rgba(255,100,40,0.28)" }}
    >
      Get Started
    </button>
  );
}

export type StepLook = "done" | "active" | "waiting";

const stepLooks: Record<StepLook, CSSProperties> = {
  done: { border: "1px solid rgba(34,197,94,0.2)", background: "rgba(34,197,94,0.05)" },
  active: {
    border: "1px solid rgba(255,141,92,0.4)",
    background: "rgba(255,141,92,0.07)",
    boxShadow: "0 0 20px rgba(255,141,92,0.08)",
  },
  waiting: { border: "1px solid rgba(255,255,255,0.06)", background: "rgba(255,255,255,0.03)" },
};

export interface StepCardProps {
  look: StepLook;
  icon: ReactNode;
  title: string;
  titleColor?: string;
  description: ReactNode;
  badge?: ReactNode;
}

export function StepCard({ look, icon, title, titleColor, description, badge }: StepCardProps) {
  return (
    <div
      className="flex items-center gap-3"
      style={{ padding: "14px 16px", borderRadius: 16, ...stepLooks[look] }}
      data-step-look={look}
      aria-label={title}
      role="group"
    >
      <div
        className="flex shrink-0 items-center justify-center rounded-[10px]"
        style={{ width: 36, height: 36, background: "rgba(255,255,255,0.05)" }}
      >
        {icon}
      </div>
      <div className="min-w-0 flex-1">
        <div className="text-sm font-semibold" style={{ color: titleColor ?? "#f0f0f2" }}>
          {title}
        </div>
        <div className="text-xs" style={{ color: "#6b6660" }}>
          {description}
        </div>
      </div>
      {badge}
    </div>
  );
}

export function StatusBadge({ children }: { children: ReactNode }) {
  return (
    <span
      className="shrink-0 rounded-full px-2 py-0.5 text-[11px] font-semibold"
      style={{ color: "#22c55e", background: "rgba(34,197,94,0.1)" }}
    >
      {children}
    </span>
  );
}
