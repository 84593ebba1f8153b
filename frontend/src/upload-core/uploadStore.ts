// The engine's observable table of items and batches. Every change replaces
// the maps it touches, so subscribers compare by reference; a batch's status
// and the queue statistics are recomputed whenever an item's status moves.
import {
  FINAL_STATUSES,
  type BatchStatus,
  type ClassifyProgress,
  type QueueStats,
  type UploadBatch,
  type UploadItem,
  type UploadProgress,
  type UploadStatus,
  type UploadUser,
} from "./types";

export interface UploadState {
  uploads: ReadonlyMap<string, UploadItem>;
  batches: ReadonlyMap<string, UploadBatch>;
  queueStats: QueueStats;
  paused: boolean;
  classifyProgress: ClassifyProgress | null;
  user: UploadUser | null;
}

export interface UploadStore {
  getState(): UploadState;
  subscribe(listener: (state: UploadState) => void): () => void;
  addBatch(batch: UploadBatch): void;
  addUpload(item: UploadItem): void;
  updateUpload(id: string, patch: Partial<UploadItem>): void;
  updateProgress(id: string, progress: UploadProgress): void;
  updateStatus(id: string, status: UploadStatus, error?: string | null): void;
  removeUpload(id: string): void;
  clearCompleted(): void;
  setQueueStats(stats: QueueStats): void;
  setPaused(paused: boolean): void;
  setClassifyProgress(progress: ClassifyProgress | null): void;
  bumpClassifyCompleted(batchId: string): void;
  setUser(user: UploadUser | null): void;
}

export function computeQueueStats(uploads: ReadonlyMap<string, UploadItem>): QueueStats {
  const stats: QueueStats = { pending: 0, active: 0, completed: 0, failed: 0, aborted: 0 };
  for (const item of uploads.values()) {
    switch (item.status) {
      case "pending":
        stats.pending++;
        break;
      case "extracting_metadata":
      case "compressing":
      case "uploading":
        stats.active++;
        break;
      case "completed":
      case "duplicate":
        stats.completed++;
        break;
      case "failed":
        stats.failed++;
        break;
      case "aborted":
        stats.aborted++;
        break;
    }
  }
  return stats;
}

// A batch's status from its items' counts: c completed or duplicate, f failed,
// a aborted, of `totalFiles`.
export function batchStatusOf(counts: { completed: number; failed: number; aborted: number }, totalFiles: number): BatchStatus {
  const { completed: c, failed: f, aborted: a } = counts;
  const settled = a + c + f === totalFiles;
  if (a > 0 && settled) return "aborted";
  if (c === totalFiles) return "completed";
  if (f > 0 && settled) return "failed";
  return "uploading";
}

function recomputeBatch(batch: UploadBatch, uploads: ReadonlyMap<string, UploadItem>): UploadBatch {
  const counts = { completed: 0, failed: 0, aborted: 0 };
  for (const item of uploads.values()) {
    if (item.batchId !== batch.id) continue;
    if (item.status === "completed" || item.status === "duplicate") counts.completed++;
    else if (item.status === "failed") counts.failed++;
    else if (item.status === "aborted") counts.aborted++;
  }
  const status = batchStatusOf(counts, batch.totalFiles);
  if (status === batch.status && counts.completed === batch.completedFiles && counts.failed === batch.failedFiles) return batch;
  return { ...batch, status, completedFiles: counts.completed, failedFiles: counts.failed };
}

const sameStats = (a: QueueStats, b: QueueStats) =>
  a.pending === b.pending && a.active === b.active && a.completed === b.completed && a.failed === b.failed && a.aborted === b.aborted;

export function createUploadStore(initialUser: UploadUser | null = null): UploadStore {
  let state: UploadState = {
    uploads: new Map(),
    batches: new Map(),
    queueStats: { pending: 0, active: 0, completed: 0, failed: 0, aborted: 0 },
    paused: false,
    classifyProgress: null,
    user: initialUser,
  };
  const listeners = new Set<(state: UploadState) => void>();

  const commit = (next: UploadState) => {
    if (next === state) return;
    state = next;
    for (const listener of [...listeners]) listener(state);
  };

  // The batches after the items of `batchIds` changed: recomputed, or
  // dropped when `dropEmpty` and none of their items is left.
  const batchesAfter = (uploads: ReadonlyMap<string, UploadItem>, batchIds: Iterable<string>, dropEmpty: boolean) => {
    let batches = state.batches;
    for (const batchId of new Set(batchIds)) {
      const batch = batches.get(batchId);
      if (!batch) continue;
      const hasItems = [...uploads.values()].some((item) => item.batchId === batchId);
      const next = dropEmpty && !hasItems ? undefined : recomputeBatch(batch, uploads);
      if (next === batch) continue;
      const copy = new Map(batches);
      if (next) copy.set(batchId, next);
      else copy.delete(batchId);
      batches = copy;
    }
    return batches;
  };

  const withUploads = (uploads: ReadonlyMap<string, UploadItem>, touchedBatches: Iterable<string>, dropEmpty = false): UploadState => {
    const stats = computeQueueStats(uploads);
    return {
      ...state,
      uploads,
      batches: batchesAfter(uploads, touchedBatches, dropEmpty),
      queueStats: sameStats(stats, state.queueStats) ? state.queueStats : stats,
    };
  };

  const replaceItem = (id: string, next: UploadItem, statusChanged: boolean) => {
    const uploads = new Map(state.uploads);
    uploads.set(id, next);
    commit(statusChanged ? withUploads(uploads, [next.batchId]) : { ...state, uploads });
  };

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    addBatch(batch) {
      const batches = new Map(state.batches);
      batches.set(batch.id, batch);
      commit({ ...state, batches });
    },
    addUpload(item) {
      const uploads = new Map(state.uploads);
      uploads.set(item.id, item);
      commit(withUploads(uploads, [item.batchId]));
    },
    updateUpload(id, patch) {
      const item = state.uploads.get(id);
      if (!item) return;
      replaceItem(id, { ...item, ...patch }, patch.status !== undefined);
    },
    updateProgress(id, progress) {
      const item = state.uploads.get(id);
      if (!item) return;
      const old = item.progress;
      if (old.loaded === progress.loaded && old.total === progress.total && old.percentage === progress.percentage) return;
      replaceItem(id, { ...item, progress }, false);
    },
    updateStatus(id, status, error) {
      const item = state.uploads.get(id);
      if (!item || FINAL_STATUSES.has(item.status)) return;
      replaceItem(id, { ...item, status, error: error === undefined ? item.error : error }, true);
    },
    removeUpload(id) {
      const item = state.uploads.get(id);
      if (!item) return;
      const uploads = new Map(state.uploads);
      uploads.delete(id);
      commit(withUploads(uploads, [item.batchId], true));
    },
    clearCompleted() {
      const gone = [...state.uploads.values()].filter((item) => item.status === "completed" || item.status === "duplicate");
      if (gone.length === 0) return;
      const uploads = new Map(state.uploads);
      for (const item of gone) uploads.delete(item.id);
      commit(withUploads(uploads, gone.map((item) => item.batchId), true));
    },
    setQueueStats(stats) {
      if (!sameStats(stats, state.queueStats)) commit({ ...state, queueStats: stats });
    },
    setPaused(paused) {
      if (paused !== state.paused) commit({ ...state, paused });
    },
    setClassifyProgress(progress) {
      if (progress === state.classifyProgress) return;
      commit({ ...state, classifyProgress: progress });
    },
    bumpClassifyCompleted(batchId) {
      const progress = state.classifyProgress;
      if (!progress || progress.batchId !== batchId || progress.completed >= progress.total) return;
      commit({ ...state, classifyProgress: { ...progress, completed: progress.completed + 1 } });
    },
    setUser(user) {
      commit({ ...state, user });
    },
  };
}
