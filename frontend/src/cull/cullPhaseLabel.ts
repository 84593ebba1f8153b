// The words and percent a running cull shows, in the progress panel and in
// the album toolbar's activity pill.
import { strings } from "../kit/strings";
export { progressPercent } from "../photos/activityPill";

const text = strings.cull;

const PHASE_LABELS: Record<string, string> = {
  hq_prewarm: text.phasePreparing,
  features: text.phaseCulling,
  grouping: text.phaseFinishing,
  scoring: text.phaseFinishing,
  finalizing: text.phaseFinishing,
};

export function cullPhaseLabel(phase: string | null | undefined, cancelling: boolean): string {
  if (cancelling) return text.phaseCancelling;
  return (phase && PHASE_LABELS[phase]) || text.phaseCalculating;
}

// A stored percent as shown: rounded and kept within 0..100.
export function clampPercent(percent: number): number {
  if (!Number.isFinite(percent)) return 0;
  return Math.max(0, Math.min(100, Math.round(percent)));
}
