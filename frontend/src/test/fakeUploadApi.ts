// A stand-in for the upload API behind the engine's request sender, with an
// engine around it: each route answers from a script (or the service's usual
// answer), every request is kept, and a test may hold a request until it
// chooses to answer. Aborting a request's signal rejects it as the real
// sender does.
import { createUploadManager, UploadError, type Compressor, type FileMetadata, type NetworkMonitor, type RecordStorage, type Transport, type TransportRequest, type TransportResponse, type UploadItem, type UploadManager, type UploadManagerConfig, type UploadRecord } from "../upload-core";

export interface SentRequest {
  path: string;
  method: string;
  headers: Record<string, string>;
  bodySize: number;
  body: unknown;
  partNumber?: number;
  at: number;
}

export type Answer = TransportResponse | Promise<TransportResponse>;
export type Route = (request: SentRequest, nth: number) => Answer | undefined;

export const answer = (status: number, body: unknown = {}): TransportResponse => ({ status, headers: {}, body });

const usual: Record<string, (request: SentRequest) => TransportResponse> = {
  "/upload": () => answer(200, { ok: true }),
  "/start-multipart": () => answer(200, { ok: true, data: { uploadId: "S1" } }),
  "/upload-part": (request) => answer(200, { ok: true, data: { etag: `etag-${request.partNumber}` } }),
  "/complete-multipart": () => answer(200, { ok: true }),
  "/abort-multipart": () => answer(200, { ok: true }),
};

export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export class FakeUploadApi implements Transport {
  readonly requests: SentRequest[] = [];
  // Per path; a route returning undefined gives the usual answer.
  readonly routes: Record<string, Route> = {};

  sent(path: string): SentRequest[] {
    return this.requests.filter((r) => r.path === path);
  }

  async send(request: TransportRequest): Promise<TransportResponse> {
    if (request.signal?.aborted) throw new UploadError("aborted", "Request aborted");
    // Paths are kept relative to the engine's base, "https://upload.test/v2/".
    const path = new URL(request.url).pathname.replace(/^\/v2(?=\/)/, "");
    const body = request.body;
    const sent: SentRequest = {
      path,
      method: request.method,
      headers: request.headers,
      bodySize: body instanceof Blob ? body.size : typeof body === "string" ? body.length : 0,
      body: typeof body === "string" ? JSON.parse(body) : undefined,
      partNumber: request.headers["X-Bz-Part-Number"] ? Number(request.headers["X-Bz-Part-Number"]) : undefined,
      at: Date.now(),
    };
    this.requests.push(sent);
    const nth = this.requests.filter((r) => r.path === path && r.partNumber === sent.partNumber).length - 1;
    const scripted = this.routes[path]?.(sent, nth);
    const aborted = new Promise<never>((_, reject) =>
      request.signal?.addEventListener("abort", () => reject(new UploadError("aborted", "Request aborted")), { once: true }),
    );
    const response = await Promise.race([Promise.resolve(scripted ?? usual[path](sent)), aborted]);
    if (sent.bodySize > 0) request.onProgress?.({ loaded: sent.bodySize, total: sent.bodySize, percentage: 100 });
    return response;
  }
}

export function memoryRecords(initial: UploadRecord[] = []): RecordStorage & { records: Map<string, UploadRecord> } {
  const records = new Map(initial.map((r) => [r.dedupeKey, r]));
  return {
    records,
    get: async (key) => records.get(key) ?? null,
    put: async (record) => void records.set(record.dedupeKey, structuredClone(record)),
    delete: async (key) => void records.delete(key),
    list: async () => [...records.values()],
  };
}

const metadataOf = (file: Blob, fileName: string, contentType: string): FileMetadata => ({
  width: 640,
  height: 480,
  sha1: null,
  clickTime: "2024-05-01T10:00:00.000Z",
  orientation: 1,
  contentType,
  fileSize: file.size,
  fileName,
  isImage: contentType.startsWith("image/"),
  isVideo: false,
});

// A pending item of `size` zero bytes; `fields` replace any of its values.
export function uploadItem(id: string, size: number, fields: Partial<UploadItem> = {}): UploadItem {
  return {
    id,
    dedupeKey: `1:${id}`,
    batchId: "b",
    file: new Blob([new Uint8Array(size)]),
    fileName: `${id}.jpg`,
    contentType: "image/jpeg",
    metadata: null,
    options: {},
    status: "pending",
    progress: { loaded: 0, total: size, percentage: 0 },
    uploadType: null,
    error: null,
    errorCode: null,
    multipartUploadId: null,
    totalParts: 0,
    completedParts: 0,
    ...fields,
  };
}

export interface EngineUnderTest {
  manager: UploadManager;
  api: FakeUploadApi;
  storage: ReturnType<typeof memoryRecords>;
  tokenRequests: boolean[];
  add(size: number, item?: Partial<UploadItem>, resume?: UploadRecord | null): string;
  item(id: string): UploadItem;
  settled(id: string): Promise<UploadItem>;
}

// An engine over the fake API with in-memory records. Tokens are "t1",
// "t2", ... in the order they are asked for; `tokenRequests` keeps whether
// each request followed a refusal.
export function engineUnderTest(
  config: Partial<UploadManagerConfig> = {},
  { records = [], networkMonitor, compressor }: { records?: UploadRecord[]; networkMonitor?: NetworkMonitor; compressor?: Compressor } = {},
): EngineUnderTest {
  const api = new FakeUploadApi();
  const storage = memoryRecords(records);
  const tokenRequests: boolean[] = [];
  const manager = createUploadManager({
    baseUrl: "https://upload.test/v2/",
    getAccessToken: ({ refused }) => {
      tokenRequests.push(refused);
      return `t${tokenRequests.length}`;
    },
    transport: api,
    adapter: {
      fileOps: { size: (blob) => blob.size, slice: (blob, start, end) => blob.slice(start, end) },
      metadata: {
        extract: async ({ file, fileName, contentType }) => metadataOf(file, fileName, contentType),
        computeSha1: async () => "0".repeat(40),
      },
      storage,
      networkMonitor,
      compressor,
    },
    ...config,
  });
  let next = 0;
  const batchId = "batch-1";
  manager.store.addBatch({ id: batchId, eventId: 42, eventName: null, totalFiles: 0, completedFiles: 0, failedFiles: 0, status: "uploading", startedAt: 0 });
  const item = (id: string) => manager.store.getState().uploads.get(id)!;
  return {
    manager,
    api,
    storage,
    tokenRequests,
    item,
    add(size, fields = {}, resume = null) {
      const id = `item-${++next}`;
      const batch = manager.store.getState().batches.get(batchId)!;
      manager.store.addBatch({ ...batch, totalFiles: batch.totalFiles + 1 });
      manager.store.addUpload(
        uploadItem(id, size, {
          dedupeKey: `42:${String(next).padStart(64, "0")}`,
          batchId,
          fileName: `IMG_${next}.jpg`,
          ...fields,
          options: { eventId: 42, userId: 7, bucketKey: `events/42/7/raw/v2/f${next}/IMG_${next}.jpg`, ...fields.options },
        }),
      );
      manager.enqueue(id, resume);
      return id;
    },
    settled: (id) =>
      new Promise((resolve) => {
        const check = () => {
          const current = item(id);
          if (["completed", "failed", "aborted", "duplicate"].includes(current.status)) {
            unsubscribe();
            resolve(current);
          }
        };
        const unsubscribe = manager.store.subscribe(check);
        check();
      }),
  };
}
