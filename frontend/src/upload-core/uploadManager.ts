// The engine: the queue of items, the processing of one item from its file to
// its last request, pausing, cancelling, retrying and disposal. Failures end
// up on the item, never thrown to the views. The intake (taking files into
// batches) sits on top and reaches the engine through `enqueue`,
// `holdUntilClassified` and `runInIntakeOrder`.
import { resolveUploadConfig, type ResolvedUploadConfig, type UploadManagerConfig } from "./config";
import { MultipartUpload } from "./multipartUpload";
import { PauseGate } from "./pauseGate";
import { metadataHeaders, normalizePath } from "./requestHeaders";
import { runSingleUpload } from "./singleUpload";
import { TokenRefresher } from "./tokenRefresher";
import { abortMultipartSession, type UploadTarget } from "./uploadApi";
import { abortedError, emptyFileError, errorMessage, hasCode, isUploadError, tooLargeError } from "./uploadError";
import { isResumable, recordBase, RecordWriter, SafeRecordStorage } from "./uploadRecords";
import { UploadQueue } from "./uploadQueue";
import type { UploadRun } from "./uploadRun";
import { createUploadStore, type UploadStore } from "./uploadStore";
import { xhrTransport } from "./xhrTransport";
import {
  FINAL_STATUSES,
  isActiveStatus,
  type FileMetadata,
  type Transport,
  type UploadItem,
  type UploadRecord,
  type UploadStatus,
  type UploadType,
} from "./types";

// The path an item takes in its event: its relative path, else its name.
export const pathIdentity = (item: Pick<UploadItem, "relativePath" | "fileName">) => normalizePath(item.relativePath) ?? item.fileName;

export class UploadManager {
  readonly store: UploadStore;
  private readonly config: ResolvedUploadConfig;
  private readonly transport: Transport;
  private readonly gate: PauseGate;
  private readonly queue: UploadQueue;
  private readonly records: SafeRecordStorage;
  // The abort controller of every item being processed.
  private readonly running = new Map<string, AbortController>();
  // Batches still being classified; their queued items wait for them.
  private readonly classifying = new Map<string, Promise<void>>();
  private intakeChain: Promise<unknown> = Promise.resolve();
  private readonly unsubscribers: Array<() => void> = [];
  private disposed = false;

  constructor(config: UploadManagerConfig) {
    this.config = resolveUploadConfig(config);
    this.transport = this.config.transport ?? xhrTransport;
    this.store = createUploadStore(this.config.user ?? null);
    this.gate = new PauseGate(this.config.onlineResumeDelayMs);
    this.queue = new UploadQueue(this.config.concurrency);
    this.records = new SafeRecordStorage(this.config.adapter.storage);

    this.unsubscribers.push(
      this.gate.subscribe((paused) => {
        this.store.setPaused(paused);
        this.queue.setPaused(paused);
      }),
    );
    const monitor = this.config.adapter.networkMonitor;
    if (monitor) {
      if (!monitor.isOnline()) this.gate.pause("network");
      this.unsubscribers.push(monitor.subscribe((online) => (online ? this.gate.resume("network") : this.gate.pause("network"))));
    }
  }

  pause(): void {
    this.gate.pause("user");
  }

  resume(): void {
    this.gate.resume("user");
  }

  // Queues an item that the intake has added to the store, with the stored
  // multipart state it may resume.
  enqueue(id: string, resume: UploadRecord | null = null): void {
    if (this.disposed) return;
    this.queue.enqueue(id, () => this.process(id, resume));
  }

  // Queued items of the batch wait until the returned release is called.
  holdUntilClassified(batchId: string): () => void {
    let release!: () => void;
    const done = new Promise<void>((resolve) => (release = resolve));
    this.classifying.set(batchId, done);
    return () => {
      this.classifying.delete(batchId);
      release();
    };
  }

  // Intakes and retries run one after another, in call order.
  runInIntakeOrder<T>(step: () => Promise<T>): Promise<T> {
    const next = this.intakeChain.then(step, step);
    this.intakeChain = next.catch(() => {});
    return next;
  }

  cancelUpload(id: string): void {
    const item = this.item(id);
    if (!item) return;
    this.queue.removePending(id);
    const controller = this.running.get(id);
    controller?.abort();
    if (item.status === "completed" || item.status === "duplicate") return;
    this.store.updateStatus(id, "aborted");
    if (!controller) void this.cleanUpRecord(item);
  }

  cancelAll(): void {
    this.queue.clear();
    const wasRunning = new Set(this.running.keys());
    for (const controller of this.running.values()) controller.abort();
    for (const item of this.store.getState().uploads.values()) {
      if (!isActiveStatus(item.status)) continue;
      this.store.updateStatus(item.id, "aborted");
      if (!wasRunning.has(item.id)) void this.cleanUpRecord(item);
    }
  }

  retryFailed(): Promise<void> {
    return this.retry(() => true);
  }

  retryFailedInBatch(batchId: string): Promise<void> {
    return this.retry((item) => item.batchId === batchId);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const unsubscribe of this.unsubscribers.splice(0)) unsubscribe();
    this.cancelAll();
    this.gate.dispose();
  }

  private item(id: string): UploadItem | undefined {
    return this.store.getState().uploads.get(id);
  }

  private setStatus(id: string, status: UploadStatus): void {
    this.store.updateStatus(id, status);
  }

  private retry(inScope: (item: UploadItem) => boolean): Promise<void> {
    const chosen = [...this.store.getState().uploads.values()].filter(
      (item) => item.status === "failed" && !item.violation && item.errorCode !== "path-conflict" && inScope(item),
    );
    for (const item of chosen) {
      const total = item.metadata?.fileSize ?? item.file.size;
      this.store.updateUpload(item.id, { status: "pending", progress: { loaded: 0, total, percentage: 0 }, error: null, errorCode: null });
    }
    // Items of this retry still waiting for their turn are not in flight:
    // the first of two twins goes, the later one becomes its duplicate.
    const waiting = new Set(chosen.map((item) => item.id));
    return this.runInIntakeOrder(async () => {
      for (const { id } of chosen) {
        if (this.disposed) return;
        waiting.delete(id);
        await this.requeueRetried(id, waiting);
      }
    });
  }

  private async requeueRetried(id: string, waiting: ReadonlySet<string>): Promise<void> {
    const item = this.item(id);
    if (!item || item.status !== "pending") return;
    const others = [...this.store.getState().uploads.values()].filter(
      (other) => other.id !== id && !waiting.has(other.id) && isActiveStatus(other.status),
    );
    if (item.dedupeKey && others.some((other) => other.dedupeKey === item.dedupeKey)) {
      this.store.updateUpload(id, { status: "duplicate" });
      return;
    }
    const event = String(item.options.eventId ?? "");
    const path = pathIdentity(item);
    const conflict = others.some(
      (other) => String(other.options.eventId ?? "") === event && other.dedupeKey !== item.dedupeKey && pathIdentity(other) === path,
    );
    if (conflict) {
      this.store.updateUpload(id, { status: "failed", error: "Path conflict", errorCode: "path-conflict", conflictSource: "local" });
      return;
    }
    const record = await this.records.get(item.dedupeKey);
    const size = item.metadata?.fileSize ?? (await this.config.adapter.fileOps.size(item.file));
    const { now, multipartResumeTtlMs, partSize } = this.config;
    if (isResumable(record, now(), multipartResumeTtlMs, partSize, size)) {
      this.enqueue(id, record);
      return;
    }
    this.store.updateUpload(id, { multipartUploadId: null, totalParts: 0, completedParts: 0, uploadType: null });
    await this.records.delete(item.dedupeKey);
    this.enqueue(id, null);
  }

  // A cancelled item that was not running: the server session its record
  // names is ended and the record goes, unless another item in flight
  // carries the same content and may be resuming that very session.
  private async cleanUpRecord(item: UploadItem): Promise<void> {
    if (!item.dedupeKey) return;
    const twinInFlight = [...this.store.getState().uploads.values()].some(
      (other) => other.id !== item.id && other.dedupeKey === item.dedupeKey && isActiveStatus(other.status),
    );
    if (twinInFlight) return;
    const record = await this.records.get(item.dedupeKey);
    if (!record) return;
    if (record.multipart?.uploadId && record.bucketKey) {
      await abortMultipartSession(this.recordTarget(record, item), record.multipart.uploadId, this.config.getAccessToken);
    }
    await this.records.delete(item.dedupeKey);
  }

  private recordTarget(record: UploadRecord, item: UploadItem): Omit<UploadTarget, "contentType" | "stallTimeoutMs"> {
    return {
      transport: this.transport,
      baseUrl: this.config.baseUrl,
      bucketKey: record.bucketKey || item.options.bucketKey || "",
      eventId: record.eventId ?? item.options.eventId,
      extraHeaders: record.extraHeaders ?? item.options.extraHeaders,
    };
  }

  private async process(id: string, resume: UploadRecord | null): Promise<void> {
    const initial = this.item(id);
    if (!initial || initial.status === "aborted") return;
    const controller = new AbortController();
    this.running.set(id, controller);
    const { signal } = controller;
    const { adapter, now } = this.config;
    let uploadType: UploadType | null = null;
    let writer: RecordWriter | undefined;
    try {
      const fileSize = await adapter.fileOps.size(initial.file);
      const limit = initial.options.maxFileSize ?? this.config.maxFileSize;
      if (fileSize === 0) throw emptyFileError();
      if (limit > 0 && fileSize > limit) throw tooLargeError();
      writer = new RecordWriter(this.records, recordBase(initial, fileSize, now()), () => signal.aborted, now);

      this.setStatus(id, "extracting_metadata");
      let metadata: FileMetadata = await adapter.metadata.extract({
        file: initial.file,
        fileName: initial.fileName,
        contentType: initial.contentType,
        computeSha1: Boolean(initial.options.computeSha1),
        lastModified: initial.lastModified,
      });
      if (signal.aborted) throw abortedError();
      this.store.updateUpload(id, { metadata });

      let content = initial.file;
      if (initial.options.compression && metadata.isImage && adapter.compressor) {
        this.setStatus(id, "compressing");
        content = await adapter.compressor.compress(initial.file, initial.options.compressionQuality ?? 0.8, signal);
        if (signal.aborted) throw abortedError();
        metadata = { ...metadata, fileSize: await adapter.fileOps.size(content) };
        if (initial.options.computeSha1) metadata = { ...metadata, sha1: await adapter.metadata.computeSha1(content) };
        this.store.updateUpload(id, { metadata });
      }
      const contentSize = await adapter.fileOps.size(content);
      if (contentSize === 0) throw emptyFileError();

      uploadType = contentSize >= this.config.singleUploadThreshold ? "multipart" : "single";
      let state = uploadType === "multipart" ? resume : null;
      if (state && !isResumable(state, now(), this.config.multipartResumeTtlMs, this.config.partSize, contentSize)) {
        if (state.multipart?.uploadId) {
          await abortMultipartSession(this.recordTarget(state, initial), state.multipart.uploadId, this.config.getAccessToken);
        }
        await this.records.delete(state.dedupeKey);
        this.store.updateUpload(id, { multipartUploadId: null, completedParts: 0 });
        state = null;
      }

      this.store.updateUpload(id, { status: "uploading", uploadType });
      await this.classifying.get(initial.batchId);
      if (signal.aborted) throw abortedError();
      // Later duplicates of the batch may have added collection ids.
      const item = this.item(id) ?? initial;
      const run = this.uploadRun(item, metadata, content, contentSize, signal);
      if (uploadType === "multipart") {
        if (state?.multipart) await writer.write("uploading", state.multipart, state.multipart.uploadId);
        await new MultipartUpload(run, writer, state).upload();
        await writer.delete();
      } else {
        await runSingleUpload(run);
      }
      this.setStatus(id, "completed");
    } catch (error) {
      await this.settleFailure(id, initial, error, signal, uploadType, writer);
    } finally {
      this.running.delete(id);
    }
  }

  private async settleFailure(
    id: string,
    initial: UploadItem,
    error: unknown,
    signal: AbortSignal,
    uploadType: UploadType | null,
    writer: RecordWriter | undefined,
  ): Promise<void> {
    const deleteRecord = () => (writer ? writer.delete() : this.records.delete(initial.dedupeKey));
    if (signal.aborted || hasCode(error, "aborted")) {
      this.setStatus(id, "aborted");
      await deleteRecord();
      return;
    }
    const current = this.item(id);
    if (current && !FINAL_STATUSES.has(current.status)) {
      this.store.updateUpload(id, { status: "failed", error: errorMessage(error), errorCode: isUploadError(error) ? error.code : null });
    }
    // A multipart session that exists keeps the record its failure wrote.
    if (!(uploadType === "multipart" && this.item(id)?.multipartUploadId)) await deleteRecord();
  }

  private uploadRun(item: UploadItem, metadata: FileMetadata, content: Blob, contentSize: number, signal: AbortSignal): UploadRun {
    const { config } = this;
    return {
      config,
      gate: this.gate,
      signal,
      tokens: new TokenRefresher(config.getAccessToken, config.minRefreshIntervalMs, config.now),
      target: {
        transport: this.transport,
        baseUrl: config.baseUrl,
        bucketKey: item.options.bucketKey ?? "",
        contentType: item.contentType,
        eventId: item.options.eventId,
        extraHeaders: item.options.extraHeaders,
        stallTimeoutMs: config.stallTimeoutMs,
      },
      content,
      contentSize,
      slice: (start, end) => config.adapter.fileOps.slice(content, start, end),
      metadataHeaders: (token) =>
        metadataHeaders({ item, options: item.options, metadata, contentSize, token, isGallery: config.isGallery, now: config.now }),
      setProgress: (progress) => this.store.updateProgress(item.id, progress),
      updateItem: (patch) => this.store.updateUpload(item.id, patch),
    };
  }
}

export function createUploadManager(config: UploadManagerConfig): UploadManager {
  return new UploadManager(config);
}
