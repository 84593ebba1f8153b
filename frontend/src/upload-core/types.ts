// The records of the upload engine: items, batches, options, metadata, the
// stored multipart state and the adapters a host plugs in. The engine knows
// nothing of the application around it; everything it needs comes through
// these shapes.

export type UploadStatus =
  | "pending"
  | "extracting_metadata"
  | "compressing"
  | "uploading"
  | "completed"
  | "duplicate"
  | "failed"
  | "aborted";

export const ACTIVE_STATUSES: ReadonlySet<UploadStatus> = new Set(["pending", "extracting_metadata", "compressing", "uploading"]);

// Statuses an item never leaves by itself.
export const FINAL_STATUSES: ReadonlySet<UploadStatus> = new Set(["completed", "duplicate", "aborted"]);

export const isActiveStatus = (status: UploadStatus) => ACTIVE_STATUSES.has(status);

export type Id = number | string;

export type HeaderValue = string | number | boolean;

export interface UploadOptions {
  eventId?: Id;
  userId?: Id;
  bucketKey?: string;
  extraHeaders?: Record<string, HeaderValue>;
  relativePath?: string;
  collectionIds?: Id[];
  contentFingerprint?: string;
  compression?: boolean;
  compressionQuality?: number;
  computeSha1?: boolean;
  maxFileSize?: number;
  datetime?: string;
}

export interface FileMetadata {
  width: number;
  height: number;
  sha1: string | null;
  clickTime: string | null;
  orientation: number | null;
  contentType: string;
  fileSize: number;
  fileName: string;
  isImage: boolean;
  isVideo: boolean;
}

export interface UploadProgress {
  loaded: number;
  total: number;
  percentage: number;
}

export type UploadType = "single" | "multipart";

export interface RuleViolation {
  code: "empty" | "type-not-allowed" | "too-large";
  scope: "file";
  limit?: number;
  actual?: number;
}

export interface UploadItem {
  id: string;
  dedupeKey: string;
  batchId: string;
  file: Blob;
  fileName: string;
  contentType: string;
  lastModified?: number;
  relativePath?: string;
  metadata: FileMetadata | null;
  options: UploadOptions;
  status: UploadStatus;
  progress: UploadProgress;
  uploadType: UploadType | null;
  error: string | null;
  errorCode: string | null;
  violation?: RuleViolation;
  conflictSource?: "server" | "local";
  multipartUploadId: string | null;
  totalParts: number;
  completedParts: number;
}

export type BatchStatus = "uploading" | "completed" | "failed" | "aborted";

export interface UploadBatch {
  id: string;
  eventId: Id;
  eventName: string | null;
  totalFiles: number;
  completedFiles: number;
  failedFiles: number;
  status: BatchStatus;
  startedAt: number;
}

export interface QueueStats {
  pending: number;
  active: number;
  completed: number;
  failed: number;
  aborted: number;
}

export interface ClassifyProgress {
  batchId: string;
  total: number;
  completed: number;
}

export interface UploadUser {
  id: Id;
}

// The stored state of one multipart upload, part by part.
export interface StoredPart {
  partNumber: number;
  status: "uploaded" | "pending";
  etag: string | null;
  sha1: string | null;
  uploadedAt: number | null;
}

export interface MultipartState {
  uploadId: string;
  totalParts: number;
  partSize: number;
  contentSize: number;
  parts: StoredPart[];
  startedAt: number;
}

export interface UploadRecord {
  dedupeKey: string;
  fileName: string;
  fileSize: number;
  eventId: Id;
  createdAt: number;
  updatedAt: number;
  bucketKey: string;
  extraHeaders?: Record<string, HeaderValue>;
  relativePath?: string;
  status: string;
  uploadType: UploadType;
  multipart: MultipartState | null;
  error?: string;
}

// What the engine asks of the host when it wants a token: `refused` is true
// when the token it held was just refused, so the host should fetch a new one
// rather than hand back the same.
export interface AccessTokenRequest {
  refused: boolean;
}

export type AccessTokenProvider = (request: AccessTokenRequest) => string | Promise<string>;

export interface FileOps {
  size(blob: Blob): number | Promise<number>;
  slice(blob: Blob, start: number, end: number): Blob;
}

export interface MetadataExtractRequest {
  file: Blob;
  fileName: string;
  contentType: string;
  computeSha1: boolean;
  lastModified?: number;
}

export interface MetadataAdapter {
  extract(request: MetadataExtractRequest): Promise<FileMetadata>;
  computeSha1(blob: Blob): Promise<string>;
}

export interface Compressor {
  compress(blob: Blob, quality: number, signal: AbortSignal): Promise<Blob>;
}

export interface RecordStorage {
  get(dedupeKey: string): Promise<UploadRecord | null>;
  put(record: UploadRecord): Promise<void>;
  delete(dedupeKey: string): Promise<void>;
  list(): Promise<UploadRecord[]>;
}

export interface NetworkMonitor {
  isOnline(): boolean;
  subscribe(listener: (online: boolean) => void): () => void;
}

export interface UploadAdapters {
  fileOps: FileOps;
  metadata: MetadataAdapter;
  compressor?: Compressor;
  storage?: RecordStorage;
  networkMonitor?: NetworkMonitor;
}

export interface TransportRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body?: Blob | string | null;
  signal?: AbortSignal;
  stallTimeoutMs?: number;
  onProgress?: (progress: UploadProgress) => void;
}

export interface TransportResponse {
  status: number;
  // Names in lower case.
  headers: Record<string, string>;
  // Parsed JSON when the body parses, else its text.
  body: unknown;
}

export interface Transport {
  send(request: TransportRequest): Promise<TransportResponse>;
}
