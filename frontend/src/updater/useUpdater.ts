// The update flow's state: check, download and install with progress, and
// the restart, each failure ending in "error" with the mapped text. A check
// or a reset makes every answer still on its way from an earlier step stale.
import { useCallback, useEffect, useRef, useState } from "react";
import { checkForUpdate, downloadAndInstall, restartApp, type UpdateProgressMessage } from "../api/updater";
import { strings } from "../kit/strings";
import { updateErrorMessage } from "./updateErrorMessage";
import type { DownloadProgress } from "./updateProgress";

export type UpdatePhase =
  | "idle"
  | "checking"
  | "available"
  | "upToDate"
  | "downloading"
  | "installing"
  | "relaunching"
  | "error";

export interface UpdateInfo {
  version: string;
  notes: string | null;
  date: string | null;
}

export interface UpdaterState {
  phase: UpdatePhase;
  info: UpdateInfo | null;
  progress: DownloadProgress | null;
  error: string | null;
}

// A restart that has not happened by then is left to the user.
export const RELAUNCH_TIMEOUT_MS = 30_000;

const IDLE: UpdaterState = { phase: "idle", info: null, progress: null, error: null };

export function useUpdater() {
  const [state, setState] = useState<UpdaterState>(IDLE);
  const handle = useRef<number | null>(null);
  const generation = useRef(0);
  const relaunchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const clearRelaunchTimer = () => {
    if (relaunchTimer.current !== null) clearTimeout(relaunchTimer.current);
    relaunchTimer.current = null;
  };
  useEffect(() => clearRelaunchTimer, []);

  // A new step: later answers of earlier steps are dropped.
  const begin = () => {
    clearRelaunchTimer();
    generation.current += 1;
    const mine = generation.current;
    return (update: (s: UpdaterState) => UpdaterState) => {
      if (generation.current === mine) setState(update);
    };
  };

  // Resolves to the phase the check ended in.
  const check = useCallback(async (): Promise<UpdatePhase> => {
    const apply = begin();
    handle.current = null;
    apply(() => ({ phase: "checking", info: null, progress: null, error: null }));
    try {
      const offer = await checkForUpdate();
      if (!offer) {
        apply((s) => ({ ...s, phase: "upToDate" }));
        return "upToDate";
      }
      handle.current = offer.rid;
      apply((s) => ({ ...s, phase: "available", info: { version: offer.version, notes: offer.body, date: offer.date } }));
      return "available";
    } catch (error) {
      apply((s) => ({ ...s, phase: "error", error: updateErrorMessage(error) }));
      return "error";
    }
  }, []);

  const install = useCallback(async () => {
    const apply = begin();
    const rid = handle.current;
    if (rid === null) {
      apply((s) => ({ ...s, phase: "error", error: strings.updater.noUpdateReady }));
      return;
    }
    apply((s) => ({ ...s, error: null, phase: "downloading", progress: { downloaded: 0, contentLength: null } }));
    const onMessage = (message: UpdateProgressMessage) =>
      apply((s) => {
        let progress = s.progress ?? { downloaded: 0, contentLength: null };
        if (message.event === "Started") progress = { downloaded: 0, contentLength: message.data?.contentLength ?? null };
        else if (message.event === "Progress")
          progress = { ...progress, downloaded: progress.downloaded + (message.data?.chunkLength ?? 0) };
        const done = progress.contentLength !== null && progress.downloaded >= progress.contentLength;
        return { ...s, progress, phase: done && s.phase === "downloading" ? "installing" : s.phase };
      });
    try {
      await downloadAndInstall(rid, onMessage);
      handle.current = null;
      apply((s) => ({ ...s, phase: "relaunching" }));
      // The program ends and comes back as the new version; past the time-out it did not.
      relaunchTimer.current = setTimeout(() => {
        relaunchTimer.current = null;
        apply((s) => (s.phase === "relaunching" ? { ...s, phase: "error", error: strings.updater.restartByHand } : s));
      }, RELAUNCH_TIMEOUT_MS);
      await restartApp();
    } catch (error) {
      clearRelaunchTimer();
      apply((s) => ({ ...s, phase: "error", error: updateErrorMessage(error) }));
    }
  }, []);

  const reset = useCallback(() => {
    begin();
    handle.current = null;
    setState(IDLE);
  }, []);

  return { state, check, install, reset };
}
