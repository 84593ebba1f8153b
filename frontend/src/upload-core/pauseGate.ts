// Pause reasons and the pause epoch. While any reason holds, the engine is
// paused; entering a pause aborts every request sent under the epoch's
// signal. The network's return is trusted only after a short delay, since a
// flapping link would otherwise start and abort parts over and over.
import { abortedError } from "./uploadError";

export type PauseReason = "user" | "network";

type Waiter = { resolve: () => void; reject: (error: unknown) => void };

export class PauseGate {
  private readonly reasons = new Set<PauseReason>();
  private epoch = new AbortController();
  private readonly waiters = new Set<Waiter>();
  private readonly subscribers = new Set<(paused: boolean) => void>();
  private networkResumeTimer: ReturnType<typeof setTimeout> | undefined;
  private disposed = false;

  constructor(private readonly onlineResumeDelayMs: number) {}

  isPaused(): boolean {
    return this.reasons.size > 0;
  }

  isDisposed(): boolean {
    return this.disposed;
  }

  pause(reason: PauseReason): void {
    if (reason === "network") this.cancelNetworkResume();
    if (this.disposed || this.reasons.has(reason)) return;
    this.reasons.add(reason);
    if (this.reasons.size === 1) {
      this.epoch.abort();
      this.notify(true);
    }
  }

  resume(reason: PauseReason): void {
    if (reason !== "network") {
      this.removeReason(reason);
      return;
    }
    this.cancelNetworkResume();
    this.networkResumeTimer = setTimeout(() => {
      this.networkResumeTimer = undefined;
      this.removeReason("network");
    }, this.onlineResumeDelayMs);
  }

  // Resolves at once when not paused; rejects with "aborted" when the signal
  // aborts or the gate is disposed.
  waitUntilResumed(signal?: AbortSignal): Promise<void> {
    if (this.disposed || signal?.aborted) return Promise.reject(abortedError());
    if (!this.isPaused()) return Promise.resolve();
    return new Promise((resolve, reject) => {
      const onAbort = () => {
        this.waiters.delete(waiter);
        reject(abortedError());
      };
      const waiter: Waiter = {
        resolve: () => {
          signal?.removeEventListener("abort", onAbort);
          resolve();
        },
        reject: (error) => {
          signal?.removeEventListener("abort", onAbort);
          reject(error);
        },
      };
      this.waiters.add(waiter);
      signal?.addEventListener("abort", onAbort, { once: true });
    });
  }

  // A signal that aborts with the given one or with the current epoch;
  // aborted already while paused or disposed.
  wrapSignal(signal?: AbortSignal): AbortSignal {
    if (this.disposed || this.isPaused() || signal?.aborted) return AbortSignal.abort();
    return signal ? AbortSignal.any([signal, this.epoch.signal]) : this.epoch.signal;
  }

  subscribe(listener: (paused: boolean) => void): () => void {
    this.subscribers.add(listener);
    return () => this.subscribers.delete(listener);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.cancelNetworkResume();
    this.epoch.abort();
    for (const waiter of [...this.waiters]) waiter.reject(abortedError());
    this.waiters.clear();
    this.subscribers.clear();
  }

  private removeReason(reason: PauseReason): void {
    if (this.disposed || !this.reasons.delete(reason) || this.reasons.size > 0) return;
    this.epoch = new AbortController();
    for (const waiter of [...this.waiters]) waiter.resolve();
    this.waiters.clear();
    this.notify(false);
  }

  private cancelNetworkResume(): void {
    if (this.networkResumeTimer !== undefined) clearTimeout(this.networkResumeTimer);
    this.networkResumeTimer = undefined;
  }

  private notify(paused: boolean): void {
    for (const listener of [...this.subscribers]) listener(paused);
  }
}
