// First in, first out, at most `concurrency` tasks at once; a pause stops new
// starts and leaves running tasks alone.

export type QueueTask = () => Promise<void>;

export class UploadQueue {
  private readonly waiting: Array<{ id: string; task: QueueTask }> = [];
  private readonly running = new Set<string>();
  private paused = false;

  constructor(private readonly concurrency: number) {}

  // An id that is waiting or running already is ignored.
  enqueue(id: string, task: QueueTask): void {
    if (this.running.has(id) || this.waiting.some((entry) => entry.id === id)) return;
    this.waiting.push({ id, task });
    this.pump();
  }

  // True when a waiting task was taken out.
  removePending(id: string): boolean {
    const at = this.waiting.findIndex((entry) => entry.id === id);
    if (at < 0) return false;
    this.waiting.splice(at, 1);
    return true;
  }

  clear(): void {
    this.waiting.length = 0;
  }

  isRunning(id: string): boolean {
    return this.running.has(id);
  }

  setPaused(paused: boolean): void {
    this.paused = paused;
    if (!paused) this.pump();
  }

  private pump(): void {
    while (!this.paused && this.running.size < this.concurrency && this.waiting.length > 0) {
      const { id, task } = this.waiting.shift()!;
      this.running.add(id);
      // A task's own failure is the item's business, not the queue's.
      void Promise.resolve()
        .then(task)
        .catch(() => {})
        .finally(() => {
          this.running.delete(id);
          this.pump();
        });
    }
  }
}
