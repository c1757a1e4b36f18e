// "just now", "5m ago", "3h ago", "2d ago", "6w ago": the age of a conversation in the history list.

export function formatRelativeTime(updated_at: number, now: number): string {
  const seconds = Math.max(0, Math.floor((now - updated_at) / 1000));
  if (seconds < 60) return "just now";
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 14) return `${days}d ago`;
  return `${Math.floor(days / 7)}w ago`;
}
