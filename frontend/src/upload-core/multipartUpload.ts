// A large file as a resumable multipart session: parts are slices of the
// blob sent by a few workers, each finished part is recorded so that a later
// attempt sends only what is missing, and the session is ended on the server
// when what went wrong means it can never be completed.
import { abortMultipartSession, completeMultipart, startMultipart, uploadPart } from "./uploadApi";
import { abortedError, emptyFileError, errorMessage, hasCode, isUploadError } from "./uploadError";
import type { RecordWriter } from "./uploadRecords";
import { sendWithRetry, type UploadRun } from "./uploadRun";
import type { MultipartState, UploadRecord } from "./types";

interface PartState {
  partNumber: number;
  start: number;
  end: number;
  uploaded: boolean;
  etag: string | null;
  sha1: string | null;
  uploadedAt: number | null;
}

// What survives a failure: the session and its state ("keep"), nothing
// ("drop"), or nothing and the server session is ended ("abort-and-drop").
export type FailureClass = "keep" | "drop" | "abort-and-drop";

export function failureClass(error: unknown): FailureClass {
  if (!isUploadError(error)) return "abort-and-drop";
  if (error.code === "network" || error.code === "timeout") return "keep";
  if (error.code === "http" && (error.status ?? 0) >= 500) return "keep";
  if (error.code === "session-dead") return "drop";
  return "abort-and-drop";
}

export const partCount = (size: number, partSize: number) => Math.ceil(size / partSize);

export class MultipartUpload {
  private sessionId: string | null = null;
  private startedAt = 0;
  private parts: PartState[] = [];
  private readonly inFlight = new Map<number, number>();
  private sessionAborted = false;

  constructor(
    private readonly run: UploadRun,
    private readonly records: RecordWriter,
    private readonly resume: UploadRecord | null,
  ) {}

  async upload(): Promise<void> {
    try {
      await this.send();
    } catch (error) {
      if (this.run.signal.aborted || hasCode(error, "aborted")) {
        await this.abortSession();
        throw abortedError();
      }
      const kind = failureClass(error);
      if (kind === "abort-and-drop") await this.abortSession();
      await this.records.write("failed", kind === "keep" ? this.state() : null, this.sessionId, errorMessage(error));
      throw error;
    }
  }

  private async send(): Promise<void> {
    const { run } = this;
    const { partSize } = run.config;
    const size = run.contentSize;
    if (size === 0) throw emptyFileError();
    this.parts = Array.from({ length: partCount(size, partSize) }, (_, i) => ({
      partNumber: i + 1,
      start: i * partSize,
      end: Math.min((i + 1) * partSize, size),
      uploaded: false,
      etag: null,
      sha1: null,
      uploadedAt: null,
    }));

    await run.tokens.load();
    if (this.resume?.multipart) {
      const state = this.resume.multipart;
      this.sessionId = state.uploadId;
      this.startedAt = state.startedAt;
      for (const stored of state.parts) {
        const part = this.parts[stored.partNumber - 1];
        if (!part || stored.status !== "uploaded" || !stored.etag) continue;
        Object.assign(part, { uploaded: true, etag: stored.etag, sha1: stored.sha1, uploadedAt: stored.uploadedAt });
      }
    } else {
      this.sessionId = await sendWithRetry(run, (token, signal) => startMultipart(run.target, token, signal), { pauseAware: false });
      this.startedAt = run.config.now();
    }
    run.updateItem({
      multipartUploadId: this.sessionId,
      totalParts: this.parts.length,
      ...(this.resume ? { completedParts: this.uploadedCount() } : {}),
    });
    await this.records.write("uploading", this.state(), this.sessionId);
    this.reportProgress(false);

    await this.sendParts();

    const sessionId = this.sessionId;
    const completed = this.parts.map((part) => ({ etag: part.etag!, partNumber: part.partNumber, sha1: part.sha1 ?? "do_not_verify" }));
    await sendWithRetry(
      run,
      (token, signal) => completeMultipart(run.target, sessionId, completed, run.metadataHeaders(token), signal),
      { pauseAware: false },
    );
    await this.records.write("completed", this.state(), this.sessionId);
    this.reportProgress(true);
  }

  // Workers take the pending parts in order; the first failure stops new
  // parts from starting and lets those in flight run to their end.
  private async sendParts(): Promise<void> {
    const { run } = this;
    const pending = this.parts.filter((part) => !part.uploaded);
    let next = 0;
    let failure: { error: unknown } | undefined;
    const worker = async () => {
      while (!failure && next < pending.length) {
        const part = pending[next++];
        try {
          const answer = await sendWithRetry(
            run,
            (token, signal) =>
              uploadPart(
                run.target,
                { sessionId: this.sessionId!, partNumber: part.partNumber, body: run.slice(part.start, part.end) },
                token,
                signal,
                (progress) => this.setInFlight(part.partNumber, progress.loaded),
              ),
            { pauseAware: true, onPauseAbort: () => this.setInFlight(part.partNumber, 0) },
          );
          this.inFlight.delete(part.partNumber);
          Object.assign(part, { uploaded: true, etag: answer.etag, sha1: answer.sha1, uploadedAt: run.config.now() });
          run.updateItem({ completedParts: this.uploadedCount() });
          this.reportProgress(false);
          await this.records.write("uploading", this.state(), this.sessionId);
        } catch (error) {
          this.setInFlight(part.partNumber, 0);
          failure ??= { error };
        }
      }
    };
    const workers = Math.min(run.config.partConcurrency, pending.length);
    await Promise.all(Array.from({ length: workers }, worker));
    if (failure) throw failure.error;
  }

  private setInFlight(partNumber: number, loaded: number): void {
    if (loaded > 0) this.inFlight.set(partNumber, loaded);
    else this.inFlight.delete(partNumber);
    this.reportProgress(false);
  }

  private uploadedCount(): number {
    return this.parts.filter((part) => part.uploaded).length;
  }

  // Stays below 100 % until the completion has been answered.
  private reportProgress(done: boolean): void {
    const total = this.run.contentSize;
    let loaded = total;
    let percentage = 100;
    if (!done) {
      loaded = 0;
      for (const part of this.parts) if (part.uploaded) loaded += part.end - part.start;
      for (const bytes of this.inFlight.values()) loaded += bytes;
      loaded = Math.min(loaded, total);
      percentage = Math.min(99, Math.round((loaded * 100) / total));
    }
    this.run.setProgress({ loaded, total, percentage });
  }

  private state(): MultipartState | null {
    if (!this.sessionId) return null;
    return {
      uploadId: this.sessionId,
      totalParts: this.parts.length,
      partSize: this.run.config.partSize,
      contentSize: this.run.contentSize,
      parts: this.parts.map((part) => ({
        partNumber: part.partNumber,
        status: part.uploaded ? "uploaded" : "pending",
        etag: part.etag,
        sha1: part.sha1,
        uploadedAt: part.uploadedAt,
      })),
      startedAt: this.startedAt,
    };
  }

  // At most once per upload; its own failure is ignored.
  private async abortSession(): Promise<void> {
    if (this.sessionAborted || !this.sessionId) return;
    this.sessionAborted = true;
    await abortMultipartSession(this.run.target, this.sessionId, this.run.config.getAccessToken);
  }
}
