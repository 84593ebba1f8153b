// The start dialog ("AI Automated Cull Preferences"): the cull's settings,
// reset each time it opens, and "Start Cull".
import { useEffect, useId, useState, type ReactNode } from "react";
import type { CullLevel } from "../api/cull";
import { strings } from "../kit/strings";
import { Button } from "../kit/ui/Button";
import { InfoTip } from "../kit/ui/InfoTip";
import { Modal } from "../kit/ui/Modal";
import { Switch } from "../kit/ui/Switch";
import { PHOTOGRAPHY_TYPES } from "../photos/libraryRecords";
import { defaultCullPreferences, type CullPreferences } from "./cullPreferences";

const text = strings.cull;

function LevelControl({ label, value, onChange, tip }: { label: string; value: CullLevel; onChange(v: CullLevel): void; tip?: ReactNode }) {
  const labelId = useId();
  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex items-center gap-2">
        <span id={labelId} className="text-[12px] text-fg">
          {label}
        </span>
        {tip}
      </div>
      <div role="radiogroup" aria-labelledby={labelId} className="grid grid-cols-3 gap-1 rounded-control bg-surface-2 p-0.5">
        {text.levels.map((level) => (
          <button
            key={level.value}
            type="button"
            role="radio"
            aria-checked={value === level.value}
            onClick={() => onChange(level.value as CullLevel)}
            className={`rounded-control py-1 text-[12px] ${value === level.value ? "bg-brand text-app" : "text-fg-2 hover:text-fg"}`}
          >
            {level.label}
          </button>
        ))}
      </div>
    </div>
  );
}

export interface StartCullDialogProps {
  photographyTypeId: string;
  onStart(prefs: CullPreferences): void;
  onClose(): void;
}

export function StartCullDialog({ photographyTypeId, onStart, onClose }: StartCullDialogProps) {
  const [prefs, setPrefs] = useState(() => defaultCullPreferences(photographyTypeId));
  useEffect(() => setPrefs(defaultCullPreferences(photographyTypeId)), [photographyTypeId]);
  const change = (patch: Partial<CullPreferences>) => setPrefs((p) => ({ ...p, ...patch }));
  const typeTitle = PHOTOGRAPHY_TYPES.find((t) => t.id === prefs.photographyTypeId)?.title ?? prefs.photographyTypeId;
  const customizeId = useId();

  return (
    <Modal
      title={text.dialogTitle}
      widthPx={420}
      onClose={onClose}
      footer={
        <>
          <Switch id="cull-overwrite-xmp" label={text.overwriteXmp} checked={prefs.overwriteXmp} onChange={(v) => change({ overwriteXmp: v })} />
          <Button onClick={() => onStart(prefs)}>{text.startCull}</Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        <div className="flex items-center justify-between gap-4">
          <span className="text-[12px] text-fg">{text.photographyType}</span>
          <output aria-label={text.photographyType} className="text-[12px] text-fg-2">
            {typeTitle}
          </output>
        </div>
        <LevelControl
          label={text.groupingThreshold}
          value={prefs.threshold}
          onChange={(v) => change({ threshold: v })}
          tip={<InfoTip label={text.groupingTipLabel}>{text.groupingTip}</InfoTip>}
        />
        <div className="flex flex-col gap-3">
          <button
            type="button"
            aria-expanded={prefs.customizeOpen}
            aria-controls={customizeId}
            onClick={() => change({ customizeOpen: !prefs.customizeOpen })}
            className="flex items-center gap-1 self-start text-[12px] text-fg-2 hover:text-fg"
          >
            <span aria-hidden="true">{prefs.customizeOpen ? "▾" : "▸"}</span>
            {text.customize}
          </button>
          {prefs.customizeOpen && (
            <div id={customizeId} className="flex flex-col gap-3">
              <Switch
                id="cull-detect-duplicates"
                label={text.detectDuplicates}
                checked
                disabled
                onChange={() => {}}
                aside={
                  <>
                    <InfoTip label={text.duplicatesTipLabel}>{text.duplicatesTip}</InfoTip>
                    <span className="text-[11px] text-fg-muted">{text.alwaysOn}</span>
                  </>
                }
              />
              <Switch
                id="cull-enable-exposure-analysis"
                label={text.exposureAnalysis}
                checked={prefs.enableExposureAnalysis}
                onChange={(v) => change({ enableExposureAnalysis: v })}
                aside={<InfoTip label={text.exposureTipLabel}>{text.exposureTip}</InfoTip>}
              />
              {prefs.enableExposureAnalysis && (
                <LevelControl label={text.exposureSensitivity} value={prefs.exposureSensitivity} onChange={(v) => change({ exposureSensitivity: v })} />
              )}
              <Switch
                id="cull-detect-closed-eyes"
                label={text.detectClosedEyes}
                checked={prefs.detectClosedEyes}
                onChange={(v) => change({ detectClosedEyes: v })}
                aside={<InfoTip label={text.closedEyesTipLabel}>{text.closedEyesTip}</InfoTip>}
              />
              <Switch
                id="cull-enable-neural-gaze"
                label={text.neuralGaze}
                checked={prefs.enableNeuralGaze}
                onChange={(v) => change({ enableNeuralGaze: v })}
                aside={<InfoTip label={text.gazeTipLabel}>{text.gazeTip}</InfoTip>}
              />
            </div>
          )}
        </div>
      </div>
    </Modal>
  );
}
