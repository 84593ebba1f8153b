// Waits between attempts: 500 ms doubled per retry, with jitter anywhere
// from half the base up to it, so many items refused at once do not return
// at once.
import { abortedError } from "./uploadError";

export function backoffDelayMs(retry: number, jitter: boolean, random: () => number): number {
  const base = 500 * 2 ** retry;
  return jitter ? Math.floor(base / 2 + (random() * base) / 2) : base;
}

// Resolves after `ms`, or rejects with `abortError()` ("aborted" unless
// given) when the signal aborts first.
export function sleep(ms: number, signal?: AbortSignal, abortError: () => unknown = abortedError): Promise<void> {
  if (signal?.aborted) return Promise.reject(abortError());
  return new Promise((resolve, reject) => {
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortError());
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}
