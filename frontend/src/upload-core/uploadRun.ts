// What one upload's algorithms share: its settings, gate, cancel signal,
// token helper and request target, and the retry rule every request of an
// upload runs under.
import { backoffDelayMs, sleep } from "./backoff";
import type { ResolvedUploadConfig } from "./config";
import type { PauseGate } from "./pauseGate";
import type { HeaderList } from "./requestHeaders";
import type { TokenRefresher } from "./tokenRefresher";
import type { UploadTarget } from "./uploadApi";
import { abortedError, isAuthFailure, isUploadError } from "./uploadError";
import type { UploadItem, UploadProgress } from "./types";

export interface UploadRun {
  config: ResolvedUploadConfig;
  gate: PauseGate;
  // The item's own signal: aborted when the item is cancelled.
  signal: AbortSignal;
  tokens: TokenRefresher;
  target: UploadTarget;
  content: Blob;
  contentSize: number;
  // A part of the content, through the host's file operations.
  slice(start: number, end: number): Blob;
  metadataHeaders(token: string): HeaderList;
  setProgress(progress: UploadProgress): void;
  updateItem(patch: Partial<UploadItem>): void;
}

export interface RetryOptions {
  // Pause-aware requests are aborted by a pause and sent again after it
  // without counting an attempt; the others run on through a pause.
  pauseAware: boolean;
  beforeAttempt?: () => void;
  onPauseAbort?: () => void;
}

// Up to `numRetry` attempts with back-off between them. A refused token,
// a failure no retry can mend and the last attempt's failure are thrown;
// a cancellation ends it with "aborted".
export async function sendWithRetry<T>(
  run: UploadRun,
  send: (token: string, signal: AbortSignal) => Promise<T>,
  options: RetryOptions,
): Promise<T> {
  const { gate, signal, config } = run;
  for (let attempt = 0; ; ) {
    await gate.waitUntilResumed(signal);
    options.beforeAttempt?.();
    const requestSignal = options.pauseAware ? gate.wrapSignal(signal) : signal;
    try {
      return await run.tokens.run((token) => send(token, requestSignal));
    } catch (error) {
      if (signal.aborted) throw abortedError();
      if (options.pauseAware && requestSignal.aborted) {
        if (gate.isDisposed()) throw abortedError();
        options.onPauseAbort?.();
        continue;
      }
      const retryable = isUploadError(error) && error.retryable;
      if (isAuthFailure(error) || !retryable || attempt >= config.numRetry - 1) throw error;
      await sleep(backoffDelayMs(attempt, config.retryJitter, config.random), signal);
      attempt++;
    }
  }
}
