// The cull part of the album toolbar's activity pill: the album's active cull
// job, found once when the album opens and then followed by its events.
import { useEffect, useState } from "react";
import * as api from "../api/cull";
import { isNativeShellAvailable } from "../api/nativeClient";
import { useNativeEvent } from "../kit/useNativeEvent";
import type { ActivityPill } from "../photos/activityPill";
import { cullPhaseLabel, progressPercent } from "./cullPhaseLabel";
import { isActiveCullJobStatus } from "./cullSession";

export interface PillJob {
  jobId: number;
  phase: string | null;
  processed: number;
  total: number;
  cancelling: boolean;
}

const ENDED = new Set(["completed", "cancelled", "failed"]);
// Statuses of another job that take the pill over from the tracked one.
const TAKES_OVER = new Set(["running", "finalizing", "pending"]);

export function pillJobFromLatest(job: api.CullJob | null): PillJob | null {
  if (!job || !isActiveCullJobStatus(job.status)) return null;
  return {
    jobId: job.id,
    phase: job.phase,
    processed: job.processed,
    total: job.total,
    cancelling: job.status === "cancelling" || job.cancelRequested === true,
  };
}

// The tracked job after an event of the pill's album.
export function applyPillEvent(tracked: PillJob | null, event: api.CullProgress): PillJob | null {
  if (tracked && event.jobId !== tracked.jobId && !TAKES_OVER.has(event.status)) return tracked;
  if (ENDED.has(event.status)) return null;
  return {
    jobId: event.jobId,
    phase: event.phase,
    processed: event.processed,
    total: event.total,
    cancelling: event.status === "cancelling",
  };
}

export function cullPill(job: PillJob | null): ActivityPill | null {
  if (!job) return null;
  return { kind: "cull", label: cullPhaseLabel(job.phase, job.cancelling), percent: progressPercent(job.processed, job.total) };
}

export function useCullPill(albumId: string): ActivityPill | null {
  const [state, setState] = useState<{ albumId: string; job: PillJob | null; heard: boolean }>({ albumId, job: null, heard: false });
  const current = state.albumId === albumId ? state : { albumId, job: null, heard: false };

  useEffect(() => {
    setState({ albumId, job: null, heard: false });
    const id = Number(albumId);
    if (!isNativeShellAvailable() || albumId.trim() === "" || !Number.isInteger(id)) return;
    let live = true;
    api.getLatestCullJob(id).then(
      (job) => {
        // An event already heard knows more than this answer.
        if (live) setState((s) => (s.albumId !== albumId || s.heard ? s : { ...s, job: pillJobFromLatest(job) }));
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [albumId]);

  useNativeEvent<api.CullProgress>(api.CULL_PROGRESS_EVENT, (event) => {
    if (Number(event.albumId) !== Number(albumId)) return;
    setState((s) => {
      const base = s.albumId === albumId ? s : { albumId, job: null, heard: false };
      return { albumId, job: applyPillEvent(base.job, event), heard: true };
    });
  });

  return cullPill(current.job);
}
