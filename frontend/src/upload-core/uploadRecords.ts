// The stored state of multipart uploads, as the engine sees it: a storage
// that never fails an upload, the rule for resuming a stored state, and the
// serialised record writes of one upload.
import type { HeaderValue, MultipartState, RecordStorage, UploadItem, UploadRecord } from "./types";

// A failing store costs the ability to resume, never the upload: a failed
// read is no record, a failed list an empty one, failed writes are dropped.
// Without a storage adapter nothing is stored.
export class SafeRecordStorage {
  constructor(private readonly storage: RecordStorage | undefined) {}

  async get(dedupeKey: string): Promise<UploadRecord | null> {
    if (!this.storage || !dedupeKey) return null;
    try {
      return (await this.storage.get(dedupeKey)) ?? null;
    } catch {
      return null;
    }
  }

  async put(record: UploadRecord): Promise<void> {
    if (!this.storage || !record.dedupeKey) return;
    await this.storage.put(record).catch(() => {});
  }

  async delete(dedupeKey: string): Promise<void> {
    if (!this.storage || !dedupeKey) return;
    await this.storage.delete(dedupeKey).catch(() => {});
  }

  async list(): Promise<UploadRecord[]> {
    if (!this.storage) return [];
    try {
      return await this.storage.list();
    } catch {
      return [];
    }
  }
}

// Whether a stored multipart state may be resumed for content of
// `contentSize` sent in parts of `partSize`.
export function isResumable(record: UploadRecord | null | undefined, now: number, ttlMs: number, partSize: number, contentSize: number): boolean {
  if (!record || record.uploadType !== "multipart" || record.status === "completed" || record.status === "duplicate") return false;
  const state = record.multipart;
  if (!state || !(now - state.startedAt < ttlMs)) return false;
  if (typeof state.contentSize !== "number" || state.contentSize !== contentSize || state.partSize !== partSize) return false;
  if (!(state.partSize > 0 && state.contentSize > 0)) return false;
  const partCount = Math.ceil(state.contentSize / state.partSize);
  if (state.totalParts !== partCount || state.parts.length !== partCount) return false;
  const numbers = state.parts.map((part) => part.partNumber).sort((a, b) => a - b);
  return numbers.every((n, i) => n === i + 1);
}

export function isExpired(record: UploadRecord, now: number, ttlMs: number): boolean {
  return record.status !== "completed" && record.multipart !== null && now - record.multipart.startedAt >= ttlMs;
}

const UNSTORED_HEADERS = new Set(["authorization", "proxy-authorization", "cookie", "set-cookie"]);

// The extra headers worth keeping with a record: never credentials.
export function storableHeaders(headers: Record<string, HeaderValue> | undefined): Record<string, HeaderValue> | undefined {
  if (!headers) return undefined;
  const kept = Object.entries(headers).filter(([name]) => !UNSTORED_HEADERS.has(name.toLowerCase()));
  return kept.length > 0 ? Object.fromEntries(kept) : undefined;
}

export type RecordBase = Omit<UploadRecord, "updatedAt" | "status" | "uploadType" | "multipart" | "error">;

// The fields a record takes from its item when processing starts.
export function recordBase(item: UploadItem, fileSize: number, createdAt: number): RecordBase {
  return {
    dedupeKey: item.dedupeKey,
    fileName: item.fileName,
    fileSize,
    eventId: item.options.eventId ?? "",
    createdAt,
    bucketKey: item.options.bucketKey ?? "",
    extraHeaders: storableHeaders(item.options.extraHeaders),
    relativePath: item.relativePath,
  };
}

// The record writes of one multipart upload, one after the other in call
// order. Nothing is written before the session id is known, and after a
// cancellation only the final "completed" (which deletes the record).
export class RecordWriter {
  private chain: Promise<void> = Promise.resolve();

  constructor(
    private readonly storage: SafeRecordStorage,
    private readonly base: RecordBase,
    private readonly isCancelled: () => boolean,
    private readonly now: () => number,
  ) {}

  write(status: string, state: MultipartState | null, sessionId: string | null, error?: string): Promise<void> {
    return this.enqueue(async () => {
      if (!sessionId) return;
      if (status === "completed") {
        await this.storage.delete(this.base.dedupeKey);
        return;
      }
      if (this.isCancelled()) return;
      await this.storage.put({
        ...this.base,
        updatedAt: this.now(),
        status,
        uploadType: "multipart",
        multipart: state,
        ...(error !== undefined ? { error } : {}),
      });
    });
  }

  delete(): Promise<void> {
    return this.enqueue(() => this.storage.delete(this.base.dedupeKey));
  }

  private enqueue(step: () => Promise<void>): Promise<void> {
    this.chain = this.chain.then(step, step);
    return this.chain;
  }
}
