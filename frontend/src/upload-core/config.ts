// The engine's configuration and its defaults. Counts that must be at least
// one are raised to one, so a host's zero never stalls the queue.
import type { AccessTokenProvider, Transport, UploadAdapters, UploadUser } from "./types";

export interface UploadManagerConfig {
  baseUrl?: string;
  userApiBaseUrl?: string;
  getAccessToken: AccessTokenProvider;
  adapter: UploadAdapters;
  transport?: Transport;
  concurrency?: number;
  partConcurrency?: number;
  singleUploadThreshold?: number;
  partSize?: number;
  numRetry?: number;
  stallTimeoutMs?: number;
  multipartResumeTtlMs?: number;
  minRefreshIntervalMs?: number;
  onlineResumeDelayMs?: number;
  maxFileSize?: number;
  retryJitter?: boolean;
  dedupeSampleBytes?: number;
  classifyConcurrency?: number;
  isGallery?: boolean;
  // Intake settings; the intake reads them as given.
  keyStrategy?: unknown;
  serverImages?: unknown;
  onServerCheckFailed?: (error: unknown) => void;
  collections?: unknown;
  limitPolicy?: unknown;
  user?: UploadUser | null;
  // Uniform in [0, 1) for the back-off jitter; the tests pin it.
  random?: () => number;
  // Milliseconds since 1970.
  now?: () => number;
}

export interface ResolvedUploadConfig extends UploadManagerConfig {
  baseUrl: string;
  concurrency: number;
  partConcurrency: number;
  singleUploadThreshold: number;
  partSize: number;
  numRetry: number;
  stallTimeoutMs: number;
  multipartResumeTtlMs: number;
  minRefreshIntervalMs: number;
  onlineResumeDelayMs: number;
  maxFileSize: number;
  retryJitter: boolean;
  dedupeSampleBytes: number;
  classifyConcurrency: number;
  isGallery: boolean;
  random: () => number;
  now: () => number;
}

export const DEFAULT_CONCURRENCY = 4;
export const DEFAULT_PART_CONCURRENCY = 6;
export const DEFAULT_SINGLE_UPLOAD_THRESHOLD = 31_457_280;
export const DEFAULT_PART_SIZE = 5_242_880;
export const DEFAULT_NUM_RETRY = 3;
export const DEFAULT_STALL_TIMEOUT_MS = 30_000;
export const DEFAULT_MULTIPART_RESUME_TTL_MS = 7_200_000;
export const DEFAULT_MIN_REFRESH_INTERVAL_MS = 30_000;
export const DEFAULT_ONLINE_RESUME_DELAY_MS = 500;
export const DEFAULT_MAX_FILE_SIZE = 6_442_450_944;
export const DEFAULT_DEDUPE_SAMPLE_BYTES = 65_536;
export const DEFAULT_CLASSIFY_CONCURRENCY = 8;

const atLeastOne = (value: number | undefined, fallback: number) =>
  Math.max(1, Math.floor(Number.isFinite(value) ? (value as number) : fallback));

const orDefault = (value: number | undefined, fallback: number) => (Number.isFinite(value) ? (value as number) : fallback);

export function resolveUploadConfig(config: UploadManagerConfig): ResolvedUploadConfig {
  return {
    ...config,
    baseUrl: config.baseUrl ?? "",
    concurrency: atLeastOne(config.concurrency, DEFAULT_CONCURRENCY),
    partConcurrency: atLeastOne(config.partConcurrency, DEFAULT_PART_CONCURRENCY),
    singleUploadThreshold: orDefault(config.singleUploadThreshold, DEFAULT_SINGLE_UPLOAD_THRESHOLD),
    partSize: atLeastOne(config.partSize, DEFAULT_PART_SIZE),
    numRetry: atLeastOne(config.numRetry, DEFAULT_NUM_RETRY),
    stallTimeoutMs: orDefault(config.stallTimeoutMs, DEFAULT_STALL_TIMEOUT_MS),
    multipartResumeTtlMs: orDefault(config.multipartResumeTtlMs, DEFAULT_MULTIPART_RESUME_TTL_MS),
    minRefreshIntervalMs: orDefault(config.minRefreshIntervalMs, DEFAULT_MIN_REFRESH_INTERVAL_MS),
    onlineResumeDelayMs: orDefault(config.onlineResumeDelayMs, DEFAULT_ONLINE_RESUME_DELAY_MS),
    maxFileSize: orDefault(config.maxFileSize, DEFAULT_MAX_FILE_SIZE),
    retryJitter: config.retryJitter ?? true,
    dedupeSampleBytes: orDefault(config.dedupeSampleBytes, DEFAULT_DEDUPE_SAMPLE_BYTES),
    classifyConcurrency: atLeastOne(config.classifyConcurrency, DEFAULT_CLASSIFY_CONCURRENCY),
    isGallery: config.isGallery ?? true,
    random: config.random ?? Math.random,
    now: config.now ?? Date.now,
  };
}
