// The engine's one error type: a code the engine decides by, the message the
// item shows, whether a retry may help, and the HTTP status when there was one.

export type UploadErrorCode =
  | "aborted"
  | "auth"
  | "network"
  | "timeout"
  | "http"
  | "session-dead"
  | "invalid-header"
  | "empty"
  | "too-large"
  | "no-user"
  | "collection-list-failed";

export class UploadError extends Error {
  readonly code: UploadErrorCode;
  readonly retryable: boolean;
  readonly status?: number;

  constructor(code: UploadErrorCode, message: string, options: { retryable?: boolean; status?: number } = {}) {
    super(message);
    this.name = "UploadError";
    this.code = code;
    this.retryable = options.retryable ?? false;
    this.status = options.status;
  }
}

export const isUploadError = (error: unknown): error is UploadError => error instanceof UploadError;

export const hasCode = (error: unknown, code: UploadErrorCode) => isUploadError(error) && error.code === code;

export const abortedError = () => new UploadError("aborted", "Request aborted");

export const networkError = () => new UploadError("network", "Network error occurred", { retryable: true });

export const timeoutError = () => new UploadError("timeout", "Request timed out", { retryable: true });

export const emptyFileError = () => new UploadError("empty", "Empty file");

export const tooLargeError = () => new UploadError("too-large", "File exceeds max size");

export const authFailedAfterRefreshError = () =>
  new UploadError("auth", "Authentication failed after token refresh", { status: 401 });

// The error of a request answered with a status outside 2xx.
export function httpStatusError(status: number): UploadError {
  const message = `Upload failed with HTTP ${status}`;
  if (status === 401) return new UploadError("auth", message, { status });
  return new UploadError("http", message, { status, retryable: status >= 500 });
}

// A refused token: the code "auth" or a bare 401.
export const isAuthFailure = (error: unknown) =>
  isUploadError(error) && (error.code === "auth" || error.status === 401);

export const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));
