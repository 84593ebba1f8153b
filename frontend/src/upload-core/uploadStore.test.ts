import { describe, expect, it } from "vitest";
import { uploadItem } from "../test/fakeUploadApi";
import { summarizeBatch } from "./batchSummary";
import { batchStatusOf, createUploadStore } from "./uploadStore";
import type { UploadBatch, UploadItem, UploadStatus } from "./types";

const batch = (totalFiles: number): UploadBatch => ({
  id: "b",
  eventId: 1,
  eventName: null,
  totalFiles,
  completedFiles: 0,
  failedFiles: 0,
  status: "uploading",
  startedAt: 0,
});

const item = (id: string, status: UploadStatus, loaded: number, total: number, fields: Partial<UploadItem> = {}) =>
  uploadItem(id, 0, { status, progress: { loaded, total, percentage: 0 }, ...fields });

describe("batch status", () => {
  it.each([
    { statuses: ["completed", "completed", "failed"], want: "failed" },
    { statuses: ["completed", "completed", "aborted"], want: "aborted" },
    { statuses: ["completed", "duplicate", "completed"], want: "completed" },
    { statuses: ["completed", "failed", "uploading"], want: "uploading" },
    { statuses: ["failed", "aborted", "failed"], want: "aborted" },
  ] as const)("$statuses is $want", ({ statuses, want }) => {
    const store = createUploadStore();
    store.addBatch(batch(3));
    statuses.forEach((_, i) => store.addUpload(item(`i${i}`, "pending", 0, 10)));
    statuses.forEach((status, i) => store.updateStatus(`i${i}`, status));
    expect(store.getState().batches.get("b")).toMatchObject({
      status: want,
      completedFiles: statuses.filter((s) => s === "completed" || s === "duplicate").length,
      failedFiles: statuses.filter((s) => s === "failed").length,
    });
    expect(batchStatusOf({ completed: 0, failed: 0, aborted: 0 }, 3)).toBe("uploading");
  });

  it("leaves a final status alone, keeps the old error when none is given, and drops an emptied batch", () => {
    const store = createUploadStore();
    store.addBatch(batch(2));
    store.addUpload(item("a", "pending", 0, 10));
    store.addUpload(item("b", "pending", 0, 10));
    store.updateStatus("a", "failed", "Request timed out");
    store.updateStatus("a", "uploading");
    expect(store.getState().uploads.get("a")).toMatchObject({ status: "uploading", error: "Request timed out" });
    store.updateStatus("b", "completed");
    const before = store.getState();
    store.updateStatus("b", "failed", "late");
    expect(store.getState()).toBe(before);
    expect(store.getState().queueStats).toEqual({ pending: 0, active: 1, completed: 1, failed: 0, aborted: 0 });

    store.clearCompleted();
    expect(store.getState().batches.get("b")).toMatchObject({ totalFiles: 2, completedFiles: 0 });
    store.removeUpload("a");
    expect(store.getState().batches.has("b")).toBe(false);
  });
});

describe("summarizeBatch", () => {
  it("counts and sizes the batch's items, aborted ones aside", () => {
    const store = createUploadStore();
    store.addBatch(batch(6));
    store.addUpload(item("done", "completed", 100, 100));
    store.addUpload(item("twin", "duplicate", 0, 0));
    store.addUpload(item("half", "uploading", 50, 100));
    store.addUpload(item("conflict", "failed", 0, 100, { errorCode: "path-conflict" }));
    store.addUpload(item("cut", "aborted", 70, 100));
    store.addUpload(item("other", "completed", 10, 10, { batchId: "elsewhere" }));
    const summary = summarizeBatch(store.getState(), "b");
    expect({ ...summary, items: summary.items.length, completed: summary.completed.length, duplicates: summary.duplicates.length, failed: summary.failed.length }).toEqual({
      totalCount: 4,
      totalSize: 300,
      uploadSize: 150,
      completedCount: 1,
      duplicateCount: 1,
      uploadCount: 2,
      failedCount: 1,
      pathConflictCount: 1,
      activeCount: 1,
      queuedCount: 2,
      totalProgress: 50,
      items: 5,
      completed: 1,
      duplicates: 1,
      failed: 1,
    });
  });

  it("is 100 % for a finished batch of empty sizes and all zeros without a batch id", () => {
    const store = createUploadStore();
    store.addBatch(batch(1));
    store.addUpload(item("twin", "duplicate", 0, 0));
    expect(summarizeBatch(store.getState(), "b").totalProgress).toBe(100);
    expect(summarizeBatch(store.getState(), null)).toMatchObject({ totalCount: 0, totalProgress: 0, items: [] });
  });
});
