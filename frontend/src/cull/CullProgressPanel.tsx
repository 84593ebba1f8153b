// The left aside while a cull runs: what it is doing, how far it is, Cancel.
import { strings } from "../kit/strings";
import { Button } from "../kit/ui/Button";
import { clampPercent, cullPhaseLabel } from "./cullPhaseLabel";

const text = strings.cull;

export interface CullProgressPanelProps {
  progress: number;
  progressPhase: string | null;
  cancelling: boolean;
  error: string | null;
  onCancel(): void;
}

export function CullProgressPanel({ progress, progressPhase, cancelling, error, onCancel }: CullProgressPanelProps) {
  const percent = clampPercent(progress);
  const line = text.progressLine(percent, cullPhaseLabel(progressPhase, cancelling));
  return (
    <div className="flex flex-col gap-3 p-3" data-testid="cull-progress">
      <h3 className="text-[13px] font-semibold text-fg">{text.progressHeading}</h3>
      <p className="text-[12px] text-fg-2">{text.progressText}</p>
      <div role="progressbar" aria-label={text.progressHeading} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent} className="h-1.5 overflow-hidden rounded-full bg-line">
        <div className="h-full bg-brand transition-[width] duration-200 ease-out" style={{ width: `${percent}%` }} />
      </div>
      <p className="text-[11px] text-fg-2">{line}</p>
      <Button variant="secondary" disabled={cancelling} onClick={onCancel}>
        {text.cancel}
      </Button>
      {error && <p role="alert" className="text-[12px] text-[#e06c6c]">{error}</p>}
    </div>
  );
}
