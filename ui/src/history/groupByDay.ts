// Grouping the history list into "Today", "Yesterday" and "Earlier", with days cut at midnight UTC.

import type { ConversationSummary } from "../host/commands";

export const dayMs = 86_400_000;

export type DayLabel = "Today" | "Yesterday" | "Earlier";

export interface DayGroup {
  label: DayLabel;
  items: ConversationSummary[];
}

export function dayLabel(updated_at: number, now: number): DayLabel {
  const today = now - (((now % dayMs) + dayMs) % dayMs);
  if (updated_at >= today) return "Today";
  if (updated_at >= today - dayMs) return "Yesterday";
  return "Earlier";
}

/** Groups in the order their first member appears; members keep list order; no empty group. */
export function groupByDay(items: readonly ConversationSummary[], now: number): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const item of items) {
    const label = dayLabel(item.updated_at, now);
    let group = groups.find((g) => g.label === label);
    if (group === undefined) {
      group = { label, items: [] };
      groups.push(group);
    }
    group.items.push(item);
  }
  return groups;
}
