// One batch's counts, sizes and overall progress, as the intake result and
// the views read them. Aborted items count nowhere but in the list of all.
import type { UploadState } from "./uploadStore";
import { isActiveStatus, type UploadItem } from "./types";

export interface BatchSummary {
  totalCount: number;
  totalSize: number;
  uploadSize: number;
  completedCount: number;
  duplicateCount: number;
  uploadCount: number;
  failedCount: number;
  pathConflictCount: number;
  activeCount: number;
  queuedCount: number;
  totalProgress: number;
  items: UploadItem[];
  completed: UploadItem[];
  duplicates: UploadItem[];
  failed: UploadItem[];
}

export function summarizeBatch(state: UploadState, batchId: string | null | undefined): BatchSummary {
  const summary: BatchSummary = {
    totalCount: 0,
    totalSize: 0,
    uploadSize: 0,
    completedCount: 0,
    duplicateCount: 0,
    uploadCount: 0,
    failedCount: 0,
    pathConflictCount: 0,
    activeCount: 0,
    queuedCount: 0,
    totalProgress: 0,
    items: [],
    completed: [],
    duplicates: [],
    failed: [],
  };
  if (!batchId) return summary;
  for (const item of state.uploads.values()) {
    if (item.batchId !== batchId) continue;
    summary.items.push(item);
    if (item.status === "aborted") continue;
    const { loaded, total } = item.progress;
    summary.totalCount++;
    summary.totalSize += total;
    const finished = item.status === "completed" || item.status === "duplicate";
    summary.uploadSize += finished ? total || loaded : loaded;
    if (item.status === "completed") {
      summary.completedCount++;
      summary.queuedCount++;
      summary.completed.push(item);
    } else if (item.status === "duplicate") {
      summary.duplicateCount++;
      summary.duplicates.push(item);
    } else if (item.status === "failed") {
      summary.failedCount++;
      if (item.errorCode === "path-conflict") summary.pathConflictCount++;
      summary.failed.push(item);
    } else if (isActiveStatus(item.status)) {
      summary.activeCount++;
      summary.queuedCount++;
    }
  }
  summary.uploadCount = summary.completedCount + summary.duplicateCount;
  if (summary.totalSize > 0) {
    summary.totalProgress = Math.min(100, Math.round((summary.uploadSize * 100) / summary.totalSize));
  } else if (summary.totalCount > 0 && summary.activeCount === 0 && summary.failedCount === 0) {
    summary.totalProgress = 100;
  }
  return summary;
}
