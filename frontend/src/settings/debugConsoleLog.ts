// The debug console's lines: the back-end's stored log merged with the live
// lines that arrived while it loaded, a cap on their number, and when the
// view keeps following the end.
import { clearDebugLogs, getDebugLogs, subscribeDebugLog, type DebugLogEntry } from "../api/debugLog";

export const MAX_DEBUG_LINES = 2000;
export const FOLLOW_DISTANCE_PX = 48;

// At the cap, the oldest lines go so that the new one makes the cap again.
export function appendDebugLine(lines: readonly DebugLogEntry[], entry: DebugLogEntry): DebugLogEntry[] {
  const kept = lines.length >= MAX_DEBUG_LINES ? lines.slice(lines.length - (MAX_DEBUG_LINES - 1)) : lines;
  return [...kept, entry];
}

const lineKey = (entry: DebugLogEntry) => `${entry.tsMs}\u0000${entry.message}`;

// The stored log with the live lines received while it loaded: a live line the
// stored log already holds is counted once, and the whole is in time order
// (lines of the same time keep their order).
export function mergeDebugLogs(stored: readonly DebugLogEntry[], live: readonly DebugLogEntry[]): DebugLogEntry[] {
  const unmatched = new Map<string, number>();
  for (const entry of stored) unmatched.set(lineKey(entry), (unmatched.get(lineKey(entry)) ?? 0) + 1);
  const fresh = live.filter((entry) => {
    const count = unmatched.get(lineKey(entry)) ?? 0;
    if (count === 0) return true;
    unmatched.set(lineKey(entry), count - 1);
    return false;
  });
  const merged = [...stored, ...fresh].sort((a, b) => a.tsMs - b.tsMs);
  return merged.slice(Math.max(0, merged.length - MAX_DEBUG_LINES));
}

// Following while the end of the list is less than 48 px below the visible area.
export function isFollowing(view: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return view.scrollHeight - (view.scrollTop + view.clientHeight) < FOLLOW_DISTANCE_PX;
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

// Local time as 12:34:56.789; the raw number when it is no time.
export function formatLogTime(tsMs: number): string {
  const at = new Date(tsMs);
  if (!Number.isFinite(at.getTime())) return String(tsMs);
  return `${pad(at.getHours())}:${pad(at.getMinutes())}:${pad(at.getSeconds())}.${pad(at.getMilliseconds(), 3)}`;
}

export const copyText = (lines: readonly DebugLogEntry[]) => lines.map((line) => line.message).join("\n");

// A scroll towards the end (the view's own smooth scroll among them) keeps
// following; otherwise the distance to the end decides.
export function followingAfterScroll(
  before: { following: boolean; scrollTop: number },
  view: { scrollHeight: number; scrollTop: number; clientHeight: number },
): boolean {
  if (before.following && view.scrollTop >= before.scrollTop) return true;
  return isFollowing(view);
}

// Subscribes first and loads the stored log after, so that no line written in
// between is lost; failures of either leave what the other gave.
export async function followDebugLog(
  isLive: () => boolean,
  update: (change: (lines: DebugLogEntry[]) => DebugLogEntry[]) => void,
): Promise<() => void> {
  let pending: DebugLogEntry[] | null = [];
  const release = await subscribeDebugLog((entry) => {
    if (!isLive()) return;
    if (pending) pending.push(entry);
    else update((lines) => appendDebugLine(lines, entry));
  }).catch(() => () => {});
  const stored = await getDebugLogs().catch((): DebugLogEntry[] => []);
  const live = pending;
  pending = null;
  if (isLive()) update(() => mergeDebugLogs(stored, live));
  return release;
}

export async function clearDebugConsole(update: (change: () => DebugLogEntry[]) => void): Promise<void> {
  await clearDebugLogs().catch(() => {});
  update(() => []);
}
