// Turns the back-end's import events into library updates, reloading the
// importing album's photos now and then so they appear as they are indexed.
import {
  IMPORT_COMPLETE_EVENT,
  IMPORT_ERROR_EVENT,
  IMPORT_PROGRESS_EVENT,
  type ImportCompletePayload,
  type ImportErrorPayload,
  type ImportProgressPayload,
} from "../api/library";
import { useNativeEvent } from "../kit/useNativeEvent";
import { applyImportProgress, completeImport, failImport, refreshAlbumPhotos } from "../photos/libraryStore";

export const SCANNING_RELOAD_INTERVAL_MS = 150;
export const RELOAD_INTERVAL_MS = 750;

// One last-reload time for all albums together. A skipped reload is not made
// up later: the reload at completion brings the list up to date.
export function createReloadThrottle(now: () => number = () => Date.now()) {
  let lastReloadAt: number | null = null;
  return (phase: string): boolean => {
    const interval = phase === "scanning" ? SCANNING_RELOAD_INTERVAL_MS : RELOAD_INTERVAL_MS;
    const t = now();
    if (lastReloadAt !== null && t - lastReloadAt < interval) return false;
    lastReloadAt = t;
    return true;
  };
}

const shouldReload = createReloadThrottle();

export function handleImportProgress(payload: ImportProgressPayload, mayReload: (phase: string) => boolean = shouldReload): void {
  applyImportProgress(payload);
  if (mayReload(payload.phase)) void refreshAlbumPhotos(String(payload.albumId));
}

// Mounted once by the signed-in frame.
export function useImportEventBridge(): void {
  useNativeEvent<ImportProgressPayload>(IMPORT_PROGRESS_EVENT, (payload) => handleImportProgress(payload));
  useNativeEvent<ImportCompletePayload>(IMPORT_COMPLETE_EVENT, (payload) => void completeImport(String(payload.albumId)));
  useNativeEvent<ImportErrorPayload>(IMPORT_ERROR_EVENT, (payload) => failImport(String(payload.albumId), payload.message));
}
