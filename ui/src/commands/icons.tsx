// The 14 px icon shown beside a slash command or theme row.

import {
  Brain,
  Globe,
  ListChecks,
  List,
  Monitor,
  Palette,
  Pencil,
  Sparkles,
  TextAlignJustify,
  type LucideIcon,
} from "lucide-react";
import type { ReactElement } from "react";

const iconsByTrigger: Readonly<Record<string, LucideIcon>> = {
  "/think": Brain,
  "/translate": Globe,
  "/rewrite": Pencil,
  "/tldr": TextAlignJustify,
  "/refine": Sparkles,
  "/bullets": List,
  "/todos": ListChecks,
  "/screen": Monitor,
};

export function iconComponentForTrigger(trigger: string): LucideIcon {
  if (trigger === "/ui" || trigger.startsWith("/ui ")) return Palette;
  return Object.hasOwn(iconsByTrigger, trigger) ? iconsByTrigger[trigger] : Monitor;
}

export function iconForTrigger(trigger: string, className?: string): ReactElement {
  const Icon = iconComponentForTrigger(trigger);
  return <Icon size={14} className={className} aria-hidden="true" />;
}
