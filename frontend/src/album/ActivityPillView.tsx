// The toolbar's activity pill: a label, a thin bar and the percent.
import type { ActivityPill } from "../photos/activityPill";

export function ActivityPillView({ pill }: { pill: ActivityPill }) {
  return (
    <div
      role="progressbar"
      aria-label={pill.label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={pill.percent}
      title={`${pill.label} · ${pill.percent}%`}
      className="flex shrink-0 items-center gap-2 rounded-control bg-surface-2 px-2 py-1 text-[11px] text-fg-2"
    >
      <span>{pill.label}</span>
      <span className="h-1 w-[112px] overflow-hidden rounded-full bg-line">
        <span className="block h-full bg-brand transition-[width] duration-200 ease-out" style={{ width: `${pill.percent}%` }} />
      </span>
      <span>{pill.percent}%</span>
    </div>
  );
}
