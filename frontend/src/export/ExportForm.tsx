// The export form: image type, dimensions and quality, the outcome of the
// last export and the export button. The dialog's custom settings, the edit
// workspace's Export tool (one photo of a session) and the gallery upload
// panel (JPG and PNG only) use it.
import { useMemo, useState, type ReactNode } from "react";
import { useStore } from "../kit/store";
import { strings } from "../kit/strings";
import { Button } from "../kit/ui/Button";
import { Select } from "../kit/ui/Select";
import { fieldInputClass } from "../kit/ui/TextField";
import { useExportJob, type ExportJob, type ExportJobState } from "./exportJob";
import {
  defaultExportSettings,
  DIMENSION_MODES,
  EDGE_MODES,
  exportingCaption,
  firstFailureText,
  folderResultLine,
  IMAGE_TYPES,
  QUALITIES,
  settingsExportable,
  showsDimensions,
  showsQuality,
  SIZE_UNITS,
  sizeValueOf,
  type ExportSettings,
} from "./exportSettings";

const text = strings.exportDialog;
const selectJob = (s: ExportJobState) => s;

export interface ExportFormProps {
  photoCount: number;
  photoPaths: string[];
  albumId?: number;
  // Given: the form exports this edit session instead of album photos.
  sessionId?: string;
  disabled?: boolean;
  job?: ExportJob;
  hideTitle?: boolean;
  // The image types offered (all by default).
  imageTypes?: readonly string[];
}

function Field({ label, htmlFor, children }: { label: string; htmlFor: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={htmlFor} className="text-[12px] text-fg-2">
        {label}
      </label>
      {children}
    </div>
  );
}

// The offered image types; the coming-soon ones are listed but not choosable.
function imageTypeOptions(offered: readonly string[] | undefined) {
  const types = offered ? IMAGE_TYPES.filter((t) => offered.includes(t.value)) : IMAGE_TYPES;
  return types.map((t) => ({ value: t.value, label: t.comingSoon ? t.label + text.comingSoon : t.label, disabled: t.comingSoon }));
}

export function ExportForm({ photoCount, photoPaths, albumId, sessionId, disabled = false, job: sharedJob, hideTitle, imageTypes }: ExportFormProps) {
  const job = useExportJob(sharedJob);
  const state = useStore(job.store, selectJob);
  const [settings, setSettings] = useState<ExportSettings>(() => {
    const d = defaultExportSettings();
    return imageTypes && !imageTypes.includes(d.imageType) ? { ...d, imageType: imageTypes[0] } : d;
  });
  const [sizeText, setSizeText] = useState(String(settings.sizeValue));
  const change = (patch: Partial<ExportSettings>) => setSettings((s) => ({ ...s, ...patch }));
  const fieldsDisabled = disabled || state.exporting;
  const typeOptions = useMemo(() => imageTypeOptions(imageTypes), [imageTypes]);

  const canExport =
    !disabled && !state.exporting && photoCount > 0 && (sessionId !== undefined || photoPaths.length > 0) && settingsExportable(settings);
  const run = () => {
    if (sessionId !== undefined) void job.runSession(sessionId, settings);
    else void job.runBatch({ albumId: albumId ?? 0, photoPaths, settings });
  };
  const caption = state.exporting ? exportingCaption(state.progress, text.exporting) : text.exportPhotos(photoCount);
  const failure = state.lastResult && state.lastResult.failed > 0 ? firstFailureText(state.lastResult.errors) : null;

  return (
    <div className="flex flex-col gap-3">
      {!hideTitle && <h3 className="text-[13px] font-semibold text-fg">{text.title}</h3>}
      <Field label={text.imageType} htmlFor="export-image-type">
        <Select id="export-image-type" options={typeOptions} value={settings.imageType} disabled={fieldsDisabled} onChange={(imageType) => change({ imageType })} />
      </Field>
      {showsDimensions(settings.imageType) && (
        <Field label={text.dimensions} htmlFor="export-dimensions">
          <Select id="export-dimensions" options={DIMENSION_MODES} value={settings.dimensionMode} disabled={fieldsDisabled} onChange={(dimensionMode) => change({ dimensionMode })} />
          {settings.dimensionMode === "custom" && (
            <div className="grid grid-cols-[minmax(0,1fr)_minmax(0,1fr)_minmax(0,1fr)] gap-2">
              <Select aria-label={text.edgeMode} options={EDGE_MODES} value={settings.edgeMode} disabled={fieldsDisabled} onChange={(edgeMode) => change({ edgeMode })} />
              <input
                type="number"
                aria-label={text.sizeValue}
                min={1}
                step={1}
                value={sizeText}
                disabled={fieldsDisabled}
                onChange={(event) => {
                  setSizeText(event.target.value);
                  change({ sizeValue: sizeValueOf(event.target.value) });
                }}
                className={`${fieldInputClass} min-w-0`}
              />
              <Select aria-label={text.sizeUnit} options={SIZE_UNITS} value={settings.sizeUnit} disabled={fieldsDisabled} onChange={(sizeUnit) => change({ sizeUnit })} />
            </div>
          )}
        </Field>
      )}
      {showsQuality(settings.imageType) && (
        <Field label={text.quality} htmlFor="export-quality">
          <Select id="export-quality" options={QUALITIES} value={String(settings.quality)} disabled={fieldsDisabled} onChange={(q) => change({ quality: Number(q) })} />
        </Field>
      )}
      {state.error && (
        <p role="alert" className="text-[12px] break-words text-[#e06c6c]">
          {state.error}
        </p>
      )}
      {state.lastResult && (
        <div className="text-[12px] break-all text-fg-2">
          <p>{folderResultLine(state.lastResult)}</p>
          {failure && <p className="text-[#e06c6c]">{failure}</p>}
        </div>
      )}
      <div>
        <Button disabled={!canExport} onClick={run}>
          {caption}
        </Button>
      </div>
    </div>
  );
}
