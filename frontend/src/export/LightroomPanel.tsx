// The Lightroom Classic destination: whether Lightroom was found, the
// hand-off of the shown photos, and its outcome.
import { useCallback, useEffect, useRef, useState } from "react";
import { detectLightroomClassic, type LightroomClassicInfo } from "../api/export";
import { errorText } from "../kit/errorText";
import { useStore } from "../kit/store";
import { strings } from "../kit/strings";
import { Button } from "../kit/ui/Button";
import { getSettings } from "../settings/appSettings";
import type { ExportJob, ExportJobState } from "./exportJob";
import { exportingCaption, lightroomResultLine } from "./exportSettings";

const text = strings.exportDialog.lightroom;
const selectJob = (s: ExportJobState) => s;

// A missing `platformSupported` counts as supported.
export const lightroomPlatformSupported = (info: LightroomClassicInfo | null) => info === null || info.platformSupported !== false;

export function useLightroomDetection() {
  const [info, setInfo] = useState<LightroomClassicInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  const shown = useRef(true);
  const detect = useCallback(async () => {
    setError(null);
    try {
      const settings = await getSettings();
      const answer = await detectLightroomClassic(settings.lightroomClassicPath);
      if (shown.current) setInfo(answer);
    } catch (failure) {
      if (!shown.current) return;
      setInfo(null);
      setError(errorText(failure));
    }
  }, []);
  useEffect(() => {
    shown.current = true;
    void detect();
    return () => {
      shown.current = false;
    };
  }, [detect]);
  return { info, error, detect };
}

function StatusChip({ ready }: { ready: boolean }) {
  return (
    <span
      className={`inline-flex w-fit items-center gap-1.5 rounded-full px-2.5 py-1 text-[11px] font-medium ${
        ready ? "bg-[#1f3a26] text-[#7fd48f]" : "bg-[#3d1f1f] text-[#f08a8a]"
      }`}
    >
      <span aria-hidden="true" className={`size-1.5 rounded-full ${ready ? "bg-[#5ec46f]" : "bg-[#e06c6c]"}`} />
      {ready ? text.ready : text.notFound}
    </span>
  );
}

export interface LightroomPanelProps {
  photoCount: number;
  photoPaths: string[];
  albumId: number;
  job: ExportJob;
}

export function LightroomPanel({ photoCount, photoPaths, albumId, job }: LightroomPanelProps) {
  const { info, error: detectionError, detect } = useLightroomDetection();
  const state = useStore(job.store, selectJob);
  const supported = lightroomPlatformSupported(info);
  const installed = info?.installed === true;
  const canExport = supported && installed && !state.exporting && photoCount > 0 && photoPaths.length > 0;
  const error = state.error ?? detectionError;
  const caption = state.exporting ? exportingCaption(state.progress, text.exporting) : text.exportButton(photoCount);

  return (
    <div className="flex flex-col gap-3" data-testid="lightroom-panel">
      <h3 className="text-[13px] font-semibold text-fg">{text.heading}</h3>
      <p className="text-[12px] text-fg-2">{text.intro}</p>
      {!supported && <p className="text-[12px] text-fg">{text.linux}</p>}
      {supported && info && (
        <>
          <StatusChip ready={installed} />
          {!installed && <p className="text-[12px] text-fg-2">{text.installHint}</p>}
          {info.platformName === "windows" && <p className="text-[12px] text-fg-2">{text.windowsNote}</p>}
        </>
      )}
      {state.lastLightroomResult && <p className="text-[12px] text-fg-2">{lightroomResultLine(state.lastLightroomResult)}</p>}
      {error && (
        <p role="alert" className="text-[12px] break-words text-[#e06c6c]">
          {error}
        </p>
      )}
      <div className="flex flex-wrap gap-2">
        <Button disabled={!canExport} onClick={() => void job.runLightroomExport({ albumId, photoPaths })}>
          {caption}
        </Button>
        <Button variant="secondary" disabled={state.exporting || !supported} onClick={() => void detect()}>
          {text.recheck}
        </Button>
      </div>
    </div>
  );
}
