// One export job: a folder export, a preset, an edit session's export or a
// Lightroom hand-off, one at a time, with the progress the back-end sends.
// The dialog and its form share the culling workspace's job, so only one of
// them runs at once. The running flag is a plain field that the progress
// listener reads: events of exports another job started are ignored.
import { useState } from "react";
import * as api from "../api/export";
import { errorText } from "../kit/errorText";
import { reportFrontEndMessage } from "../kit/failureReports";
import { createStore, type Store } from "../kit/store";
import { strings } from "../kit/strings";
import { useNativeEvent } from "../kit/useNativeEvent";
import { getSettings } from "../settings/appSettings";
import { firstFailureText, presetById, type ExportProgressCounts, type ExportSettings } from "./exportSettings";

export interface ExportFolderResult {
  exported: number;
  failed: number;
  outputDir: string;
  outputPaths?: string[];
  errors?: string[];
}

export interface ExportJobState {
  exporting: boolean;
  progress: ExportProgressCounts | null;
  error: string | null;
  lastResult: ExportFolderResult | null;
  lastLightroomResult: api.LightroomExportResult | null;
}

export interface BatchRequest {
  albumId: number;
  photoPaths: string[];
  settings: ExportSettings;
  destinationDir?: string;
}

export interface ExportJob {
  store: Store<ExportJobState>;
  runBatch(request: BatchRequest): Promise<api.ExportPhotosResult | null>;
  runPreset(presetId: string, photoPaths: string[], albumId: number): Promise<api.ExportPhotosResult | null>;
  runSession(sessionId: string, settings: ExportSettings): Promise<api.ExportEditSessionResponse | null>;
  runLightroomExport(request: { albumId: number; photoPaths: string[] }): Promise<api.LightroomExportResult | null>;
  handleProgress(event: api.ExportProgress): void;
}

const text = strings.exportDialog;

const counts = (completed: number, total: number, exported: number, failed: number): ExportProgressCounts => ({
  completed,
  total,
  exported,
  failed,
});

export function createExportJob(): ExportJob {
  const store = createStore<ExportJobState>({ exporting: false, progress: null, error: null, lastResult: null, lastLightroomResult: null });
  let running = false;

  const begin = (total: number) => {
    running = true;
    store.setState({ exporting: true, error: null, lastResult: null, lastLightroomResult: null, progress: counts(0, total, 0, 0) });
  };
  const end = () => {
    running = false;
    store.setState({ exporting: false });
  };
  const fail = (error: unknown) => store.setState({ error: errorText(error) });
  const cancelled = () => store.setState({ progress: null });
  // One export at a time from begin to end; a failure becomes the job's error text.
  const guarded = async <T,>(total: number, work: () => Promise<T | null>): Promise<T | null> => {
    begin(total);
    try {
      return await work();
    } catch (error) {
      fail(error);
      return null;
    } finally {
      end();
    }
  };

  const runBatch: ExportJob["runBatch"] = ({ albumId, photoPaths, settings, destinationDir }) =>
    guarded(photoPaths.length, async () => {
      const folder = destinationDir ?? (await api.chooseExportFolder());
      if (folder === null) {
        cancelled();
        return null;
      }
      if (photoPaths.length === 0) throw new Error(text.noPhotos);
      const result = await api.exportPhotos({ albumId, photoPaths, settings, destinationDir: folder });
      store.setState({
        lastResult: result,
        progress: counts(result.exported + result.failed, photoPaths.length, result.exported, result.failed),
      });
      return result;
    });

  const runPreset: ExportJob["runPreset"] = (presetId, photoPaths, albumId) => {
    const preset = presetById(presetId);
    if (!preset) return Promise.resolve(null);
    return runBatch({ albumId, photoPaths, settings: preset.settings });
  };

  const runSession: ExportJob["runSession"] = (sessionId, settings) =>
    guarded(1, async () => {
      const folder = await api.chooseExportFolder();
      if (folder === null) {
        cancelled();
        return null;
      }
      const result = await api.exportEditSession({ sessionId, settings, destinationDir: folder });
      store.setState({ lastResult: { exported: 1, failed: 0, outputDir: folder }, progress: counts(1, 1, 1, 0) });
      return result;
    });

  const runLightroomExport: ExportJob["runLightroomExport"] = ({ albumId, photoPaths }) =>
    guarded(photoPaths.length, async () => {
      if (photoPaths.length === 0) throw new Error(text.noPhotos);
      const settings = await getSettings();
      const result = await api.exportToLightroom({ albumId, photoPaths, executablePath: settings.lightroomClassicPath });
      store.setState({
        lastLightroomResult: result,
        progress: counts(result.exported + result.failed, photoPaths.length, result.exported, result.failed),
        error: firstFailureText(result.errors),
      });
      return result;
    });

  const handleProgress = (event: api.ExportProgress) => {
    if (!running) return;
    const patch: Partial<ExportJobState> = { progress: counts(event.completed, event.total, event.exported, event.failed) };
    const message = event.message ?? null;
    const outputDir = event.outputDir ?? null;
    if (event.phase === "error" && message) {
      patch.error = message;
      reportFrontEndMessage({ area: "export", message, source: "event" });
    }
    if (event.phase === "done" && outputDir) {
      patch.lastResult = { exported: event.exported, failed: event.failed, outputDir };
    }
    store.setState(patch);
  };

  return { store, runBatch, runPreset, runSession, runLightroomExport, handleProgress };
}

// The shared job when one is given, else a job for the life of the calling
// view, following "export-progress" while it is shown.
export function useExportJob(shared?: ExportJob): ExportJob {
  const [own] = useState(createExportJob);
  useNativeEvent<api.ExportProgress>(api.EXPORT_PROGRESS_EVENT, own.handleProgress, shared === undefined);
  return shared ?? own;
}
