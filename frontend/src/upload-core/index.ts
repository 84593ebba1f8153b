// "@lumvai/upload-core": the upload engine, self-contained. Nothing here
// imports the rest of the front-end; the host plugs in its adapters.
export * from "./types";
export * from "./config";
export { UploadError, type UploadErrorCode } from "./uploadError";
export { createUploadStore, computeQueueStats, batchStatusOf, type UploadState, type UploadStore } from "./uploadStore";
export { summarizeBatch, type BatchSummary } from "./batchSummary";
export { UploadQueue } from "./uploadQueue";
export { PauseGate, type PauseReason } from "./pauseGate";
export { TokenRefresher } from "./tokenRefresher";
export { backoffDelayMs, sleep } from "./backoff";
export { buildHeaders, encodeSegments, joinUrl, normalizePath } from "./requestHeaders";
export { isExpired, isResumable } from "./uploadRecords";
export { sendWithXhr, xhrTransport } from "./xhrTransport";
export { createUploadManager, pathIdentity, UploadManager } from "./uploadManager";
