// The cull of the open album: restored when the workspace opens, started and
// cancelled from it, followed through "cull://progress", and the completed
// run's results, duplicates and scene groups loaded for the grid. One session
// per mounted workspace; the tracked job id and the cancelling flag are plain
// fields that never cause a redraw.
import * as api from "../api/cull";
import { isNativeShellAvailable } from "../api/nativeClient";
import { errorText } from "../kit/errorText";
import { createStore, type Store } from "../kit/store";
import { strings } from "../kit/strings";
import { refreshAlbumPhotos, refreshAlbums } from "../photos/libraryStore";
import { progressPercent } from "./cullPhaseLabel";

export type CullPhase = "idle" | "running" | "cancelling" | "done";

export interface CullSessionState {
  phase: CullPhase;
  progress: number;
  progressPhase: string | null;
  inSession: boolean;
  restoring: boolean;
  jobId: number | null;
  cullRunId: number | null;
  results: api.CullResultRow[];
  duplicatePhotoIds: number[];
  sceneGroups: api.SceneGroup[];
  overwriteXmp: boolean;
  error: string | null;
}

// What the session asks of the library when a cull moves on.
export interface CullSessionHooks {
  refreshAlbums(): Promise<void>;
  refreshAlbumPhotos(albumId: string): Promise<void>;
  // The run completed: caches of the album's faces are stale.
  onRunCompleted?(albumId: string): void;
}

const libraryHooks: CullSessionHooks = { refreshAlbums, refreshAlbumPhotos };

// Jobs whose workspace shows them as running, so Start is never offered while
// one is queued or still winding down.
const ACTIVE_JOB_STATUSES = new Set(["pending", "running", "finalizing", "cancelling"]);

export function isActiveCullJobStatus(status: string): boolean {
  return ACTIVE_JOB_STATUSES.has(status);
}

const EMPTY_RESULTS: api.CullResultRow[] = [];
const EMPTY_IDS: number[] = [];
const EMPTY_GROUPS: api.SceneGroup[] = [];

function idleFields(): Pick<
  CullSessionState,
  "phase" | "progress" | "progressPhase" | "inSession" | "jobId" | "cullRunId"
> {
  return { phase: "idle", progress: 0, progressPhase: null, inSession: false, jobId: null, cullRunId: null };
}

export function initialCullSessionState(restoring: boolean): CullSessionState {
  return {
    ...idleFields(),
    restoring,
    results: EMPTY_RESULTS,
    duplicatePhotoIds: EMPTY_IDS,
    sceneGroups: EMPTY_GROUPS,
    overwriteXmp: false,
    error: null,
  };
}

function numericId(id: string): number | null {
  const n = Number(id);
  return id.trim() !== "" && Number.isInteger(n) ? n : null;
}

// What an accepted progress event says of the followed job.
function followedFields(event: api.CullProgress): Partial<CullSessionState> {
  return {
    jobId: event.jobId,
    cullRunId: event.cullRunId,
    progress: progressPercent(event.processed, event.total),
    progressPhase: event.phase,
  };
}

// A failure's text, or the fallback when it carries none.
function messageOr(error: unknown, fallback: string): string {
  if (error === undefined || error === null) return fallback;
  const text = errorText(error);
  return text === "" ? fallback : text;
}

export interface CullSession {
  readonly albumId: string;
  readonly store: Store<CullSessionState>;
  restore(): Promise<void>;
  handleProgress(event: api.CullProgress): void;
  start(request: api.StartCullRequest): Promise<void>;
  cancel(): Promise<void>;
  reset(): void;
  loadResults(cullRunId: number): Promise<void>;
  // The workspace went away: late answers and events write nothing.
  dispose(): void;
  trackedJobId(): number | null;
}

export function createCullSession(albumId: string, hooks: CullSessionHooks = libraryHooks): CullSession {
  const albumNumber = numericId(albumId);
  const inShell = isNativeShellAvailable() && albumNumber !== null;
  const store = createStore<CullSessionState>(initialCullSessionState(inShell));
  let tracked: number | null = null;
  let cancelling = false;
  let disposed = false;

  const set = (patch: Partial<CullSessionState>) => {
    if (disposed) return;
    const next = { ...store.getState(), ...patch };
    next.inSession = next.phase !== "idle";
    store.update(() => next);
  };
  const refreshList = () => void hooks.refreshAlbums();

  const toIdle = (error: string | null) => {
    cancelling = false;
    tracked = null;
    set({ ...idleFields(), error });
  };

  async function loadResults(cullRunId: number): Promise<void> {
    let run: api.CullRun;
    let results: api.CullResultRow[];
    let duplicates: number[];
    let groups: api.SceneGroup[];
    try {
      run = await api.getCullRun(cullRunId);
      if (run.status !== "completed") {
        set({ phase: "running" });
        return;
      }
      const orEmpty = <T>(p: Promise<T[]>) => p.catch(() => [] as T[]);
      [results, duplicates, groups] = await Promise.all([
        api.listCullResults(cullRunId),
        orEmpty(api.listCullDuplicatePhotos(cullRunId)),
        orEmpty(api.listCullSceneGroups(cullRunId)),
      ]);
    } catch (error) {
      console.error("cull results failed", error);
      return;
    }
    if (disposed) return;
    set({
      results,
      duplicatePhotoIds: duplicates,
      sceneGroups: groups,
      overwriteXmp: run.overwriteXmp === true,
      progress: 100,
      progressPhase: null,
    });
    await hooks.refreshAlbumPhotos(albumId);
    set({ phase: "done" });
    refreshList();
  }

  // The run's own error text replaces the general one once it is read.
  async function showRunError(jobId: number): Promise<void> {
    if (albumNumber === null) return;
    try {
      const job = await api.getLatestCullJob(albumNumber);
      const s = store.getState();
      if (job?.id === jobId && job.errorMessage && s.phase === "idle" && s.error === strings.cull.jobFailed) {
        set({ error: job.errorMessage });
      }
    } catch {
      // The general text stays.
    }
  }

  const session: CullSession = {
    albumId,
    store,
    trackedJobId: () => tracked,

    async restore() {
      if (!inShell || albumNumber === null) return;
      set({ restoring: true });
      try {
        const job = await api.getLatestCullJob(albumNumber);
        if (disposed) return;
        if (job && isActiveCullJobStatus(job.status)) {
          tracked = job.id;
          set({
            jobId: job.id,
            cullRunId: job.cullRunId,
            phase: "running",
            progress: progressPercent(job.processed, job.total),
            progressPhase: job.phase,
          });
        } else if (job && job.status === "completed" && job.cullRunId !== null) {
          tracked = job.id;
          set({ jobId: job.id, cullRunId: job.cullRunId });
          await loadResults(job.cullRunId);
        }
      } catch {
        // A failed restore leaves the workspace idle.
      }
      set({ restoring: false });
    },

    handleProgress(event) {
      const ended = event.status === "cancelled" || event.status === "failed";
      if (ended) refreshList();
      if (disposed || String(event.albumId) !== albumId) return;
      if (tracked !== null && event.jobId !== tracked) return;
      if (event.status === "completed") {
        cancelling = false;
        tracked = event.jobId;
        set(followedFields(event));
        hooks.onRunCompleted?.(albumId);
        if (event.cullRunId !== null) void loadResults(event.cullRunId);
        return;
      }
      if (ended) {
        toIdle(event.status === "failed" ? strings.cull.jobFailed : null);
        if (event.status === "failed") void showRunError(event.jobId);
        return;
      }
      if (cancelling) return;
      tracked = event.jobId;
      set({ ...followedFields(event), phase: "running" });
    },

    async start(request) {
      if (!isNativeShellAvailable()) {
        set({ error: strings.cull.requiresDesktop });
        return;
      }
      cancelling = false;
      tracked = null;
      set({
        error: null,
        results: EMPTY_RESULTS,
        duplicatePhotoIds: EMPTY_IDS,
        sceneGroups: EMPTY_GROUPS,
        overwriteXmp: request.overwriteXmp,
        progress: 0,
        progressPhase: null,
        phase: "running",
      });
      try {
        const job = await api.startCullJob(request);
        const s = store.getState();
        // The job's own events may have overtaken the answer: an ended job
        // stays ended, and a reported percent is newer than the answer's.
        if (s.phase === "idle") return;
        tracked = job.id;
        const fresh = s.jobId === job.id;
        set({
          jobId: job.id,
          cullRunId: job.cullRunId,
          progress: fresh ? s.progress : progressPercent(job.processed, job.total),
        });
        refreshList();
      } catch (error) {
        toIdle(messageOr(error, strings.cull.startFailed));
      }
    },

    async cancel() {
      if (tracked === null || !isNativeShellAvailable()) {
        session.reset();
        return;
      }
      cancelling = true;
      set({ phase: "cancelling" });
      try {
        await api.cancelCullJob(tracked);
        set({ error: null });
      } catch (error) {
        cancelling = false;
        set({ phase: "running", error: messageOr(error, strings.cull.cancelFailed) });
      }
    },

    reset() {
      cancelling = false;
      tracked = null;
      set({
        ...idleFields(),
        results: EMPTY_RESULTS,
        duplicatePhotoIds: EMPTY_IDS,
        sceneGroups: EMPTY_GROUPS,
        overwriteXmp: false,
        error: null,
      });
      refreshList();
    },

    loadResults,

    dispose() {
      disposed = true;
    },
  };
  return session;
}
