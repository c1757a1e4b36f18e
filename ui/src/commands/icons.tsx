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

const icons_by_trigger: Readonly<Record<string, LucideIcon>> = {
  "/think": Brain,
  "/translate": Globe,
  "/rewrite": Pencil,
  "/tldr": TextAlignJustify,
  "/refine": Sparkles,
  "/bullets": List,
  "/todos": ListChecks,
  "/screen": Monitor,
};

export function icon_component_for_trigger(trigger: string): LucideIcon {
  if (trigger === "/ui" || trigger.startsWith("/ui ")) return Palette;
  return Object.hasOwn(icons_by_trigger, trigger) ? icons_by_trigger[trigger] : Monitor;
}

export function icon_for_trigger(trigger: string, className?: string): ReactElement {
  const Icon = icon_component_for_trigger(trigger);
  return <Icon size={14} className={className} aria-hidden="true" />;
}
