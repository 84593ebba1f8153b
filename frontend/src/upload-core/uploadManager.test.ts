import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answer, deferred, engineUnderTest, type Answer } from "../test/fakeUploadApi";
import { backoffDelayMs } from "./backoff";
import type { NetworkMonitor, TransportResponse, UploadRecord } from "./types";

const MiB = 1024 * 1024;

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

// Small parts keep these tests light: 10 bytes in parts of 4 are three parts.
const smallParts = { singleUploadThreshold: 10, partSize: 4 };

describe("single or multipart", () => {
  it.each([
    { size: 31_457_280, paths: { "/start-multipart": 1, "/upload-part": 6, "/complete-multipart": 1, "/upload": 0 } },
    { size: 31_457_279, paths: { "/start-multipart": 0, "/upload-part": 0, "/complete-multipart": 0, "/upload": 1 } },
  ])("sends $size bytes with the requests $paths", async ({ size, paths }) => {
    const engine = engineUnderTest();
    const id = engine.add(size);
    await vi.runAllTimersAsync();
    expect(await engine.settled(id)).toMatchObject({ status: "completed", uploadType: size >= 31_457_280 ? "multipart" : "single" });
    for (const [path, count] of Object.entries(paths)) expect(engine.api.sent(path)).toHaveLength(count);
    expect(engine.item(id).progress).toEqual({ loaded: size, total: size, percentage: 100 });
  });

  it("sends 32 MiB as six parts of 5 MiB and one of 2 MiB, and shows 99 % until the completion answers", async () => {
    const engine = engineUnderTest();
    const completion = deferred<TransportResponse>();
    engine.api.routes["/complete-multipart"] = () => completion.promise;
    const id = engine.add(32 * MiB);
    await vi.runAllTimersAsync();

    const parts = engine.api.sent("/upload-part");
    expect(parts.map((p) => [p.partNumber, p.bodySize])).toEqual([
      [1, 5 * MiB], [2, 5 * MiB], [3, 5 * MiB], [4, 5 * MiB], [5, 5 * MiB], [6, 5 * MiB], [7, 2 * MiB],
    ]);
    expect(engine.item(id)).toMatchObject({ status: "uploading", totalParts: 7, completedParts: 7, multipartUploadId: "S1" });
    expect(engine.item(id).progress).toEqual({ loaded: 32 * MiB, total: 32 * MiB, percentage: 99 });
    expect(engine.storage.records.get(engine.item(id).dedupeKey)).toMatchObject({ status: "uploading", multipart: { uploadId: "S1" } });

    completion.resolve(answer(200, { ok: true }));
    expect(await engine.settled(id)).toMatchObject({ status: "completed", progress: { percentage: 100 } });
    const [complete] = engine.api.sent("/complete-multipart");
    expect(complete.body).toEqual({
      parts: [1, 2, 3, 4, 5, 6, 7].map((n) => ({ etag: `etag-${n}`, partNumber: String(n), sha1: "do_not_verify" })),
    });
    expect(complete.headers["x-bz-upload-id"]).toBe("S1");
    expect(engine.storage.records.size).toBe(0);
  });
});

describe("failures of a part", () => {
  it.each([
    { random: 0, waits: [250, 500] },
    { random: 0.999, waits: [499, 999] },
  ])("retries a 503 after back-off ($waits ms), then fails and keeps the session and its state", async ({ random, waits }) => {
    const engine = engineUnderTest({ ...smallParts, partConcurrency: 1, random: () => random });
    engine.api.routes["/upload-part"] = (request) => (request.partNumber === 2 ? answer(503) : undefined);
    const id = engine.add(10);
    await vi.runAllTimersAsync();

    expect(await engine.settled(id)).toMatchObject({ status: "failed", error: "Upload failed with HTTP 503", errorCode: "http" });
    const tries = engine.api.sent("/upload-part").filter((p) => p.partNumber === 2);
    expect(tries.slice(1).map((t, i) => t.at - tries[i].at)).toEqual(waits);
    expect(engine.api.sent("/abort-multipart")).toHaveLength(0);
    expect(engine.storage.records.get(engine.item(id).dedupeKey)).toMatchObject({
      status: "failed",
      error: "Upload failed with HTTP 503",
      multipart: { uploadId: "S1", totalParts: 3, partSize: 4, contentSize: 10 },
    });
  });

  it("fails at once on a 403, ends the session with a fresh token and keeps no state", async () => {
    const engine = engineUnderTest({ ...smallParts, partConcurrency: 1 });
    engine.api.routes["/upload-part"] = (request) => (request.partNumber === 2 ? answer(403) : undefined);
    const id = engine.add(10);
    await vi.runAllTimersAsync();

    expect(await engine.settled(id)).toMatchObject({ status: "failed", error: "Upload failed with HTTP 403", errorCode: "http" });
    expect(engine.api.sent("/upload-part").map((p) => p.partNumber)).toEqual([1, 2]);
    const aborts = engine.api.sent("/abort-multipart");
    expect(aborts).toHaveLength(1);
    expect(aborts[0].headers).toMatchObject({ "x-bz-upload-id": "S1", Authorization: "Bearer t2", "LV-Event-Id": "42" });
    expect(engine.tokenRequests).toEqual([false, false]);
    expect(engine.storage.records.get(engine.item(id).dedupeKey)).toMatchObject({ status: "failed", multipart: null });
  });

  it("fails without ending the session when a part comes back without an entity tag", async () => {
    const engine = engineUnderTest({ ...smallParts, partConcurrency: 1 });
    engine.api.routes["/upload-part"] = (request) => (request.partNumber === 3 ? answer(200, { ok: true, data: {} }) : undefined);
    const id = engine.add(10);
    await vi.runAllTimersAsync();

    expect(await engine.settled(id)).toMatchObject({
      status: "failed",
      error: "upload-part returned no etag; the multipart session is gone",
      errorCode: "session-dead",
    });
    expect(engine.api.sent("/abort-multipart")).toHaveLength(0);
    expect(engine.api.sent("/upload-part")).toHaveLength(3);
  });

  it("resumes a kept session on retry, sending only the parts that are missing", async () => {
    const engine = engineUnderTest({ ...smallParts, partConcurrency: 1, numRetry: 1 });
    let refuse = true;
    engine.api.routes["/upload-part"] = (request) => (request.partNumber === 2 && refuse ? answer(502) : undefined);
    const id = engine.add(10);
    await vi.runAllTimersAsync();
    expect(await engine.settled(id)).toMatchObject({ status: "failed", errorCode: "http" });
    // The failure stops the worker from taking part 3.
    expect(engine.api.sent("/upload-part").map((p) => p.partNumber)).toEqual([1, 2]);

    refuse = false;
    await engine.manager.retryFailed();
    await vi.runAllTimersAsync();
    expect(await engine.settled(id)).toMatchObject({ status: "completed", multipartUploadId: "S1" });
    expect(engine.api.sent("/start-multipart")).toHaveLength(1);
    expect(engine.api.sent("/upload-part").map((p) => p.partNumber)).toEqual([1, 2, 2, 3]);
    expect(engine.api.sent("/complete-multipart")[0].body).toMatchObject({
      parts: [{ partNumber: "1" }, { partNumber: "2" }, { partNumber: "3" }],
    });
  });
});

describe("refused tokens", () => {
  it.each([
    { answers: [401, 200], want: { status: "completed" }, tokens: ["Bearer t1", "Bearer t2"] },
    {
      answers: [401, 401],
      want: { status: "failed", error: "Authentication failed after token refresh", errorCode: "auth" },
      tokens: ["Bearer t1", "Bearer t2"],
    },
  ])("refreshes once and repeats the request once: $answers", async ({ answers, want, tokens }) => {
    const engine = engineUnderTest();
    engine.api.routes["/upload"] = (_, nth) => answer(answers[nth]);
    const id = engine.add(100);
    await vi.runAllTimersAsync();
    expect(await engine.settled(id)).toMatchObject(want);
    expect(engine.api.sent("/upload").map((r) => r.headers.Authorization)).toEqual(tokens);
    expect(engine.tokenRequests).toEqual([false, true]);
  });

  it("fails a part refused within 30 s of another part's refresh without asking for a token", async () => {
    const engine = engineUnderTest({ ...smallParts, partConcurrency: 2 });
    const second = deferred<TransportResponse>();
    let firstRepeated = false;
    engine.api.routes["/upload-part"] = (request, nth) => {
      if (request.partNumber === 1 && nth === 0) return answer(401);
      if (request.partNumber === 1) {
        firstRepeated = true;
        return undefined;
      }
      if (request.partNumber === 2) return second.promise;
      return undefined;
    };
    const id = engine.add(10);
    await vi.runAllTimersAsync();
    expect(firstRepeated).toBe(true);
    await vi.advanceTimersByTimeAsync(10_000);
    second.resolve(answer(401));
    await vi.runAllTimersAsync();

    expect(await engine.settled(id)).toMatchObject({ status: "failed", error: "Authentication failed after token refresh" });
    expect(engine.tokenRequests.filter((refused) => refused)).toHaveLength(1);
  });
});

describe("pausing", () => {
  it("aborts a part on pause and sends it again from its first byte after resuming, counting no attempt", async () => {
    const engine = engineUnderTest({ ...smallParts, partConcurrency: 1, numRetry: 1 });
    const held: Array<ReturnType<typeof deferred<TransportResponse>>> = [];
    engine.api.routes["/upload-part"] = (request, nth): Answer | undefined => {
      if (request.partNumber !== 2 || nth > 0) return undefined;
      held.push(deferred<TransportResponse>());
      return held[0].promise;
    };
    const id = engine.add(10);
    await vi.runAllTimersAsync();
    expect(engine.item(id).progress.loaded).toBe(4);

    engine.manager.pause();
    await vi.runAllTimersAsync();
    expect(engine.manager.store.getState().paused).toBe(true);
    expect(engine.item(id).status).toBe("uploading");

    engine.manager.resume();
    await vi.runAllTimersAsync();
    expect(await engine.settled(id)).toMatchObject({ status: "completed" });
    const second = engine.api.sent("/upload-part").filter((p) => p.partNumber === 2);
    expect(second.map((p) => p.bodySize)).toEqual([4, 4]);
  });

  it("pauses while offline and resumes 500 ms after the network returns, unless it goes again meanwhile", async () => {
    let online = false;
    let listener: (online: boolean) => void = () => {};
    const networkMonitor: NetworkMonitor = {
      isOnline: () => online,
      subscribe: (l) => {
        listener = l;
        return () => {};
      },
    };
    const { manager } = engineUnderTest({}, { networkMonitor });
    const paused = () => manager.store.getState().paused;
    expect(paused()).toBe(true);

    online = true;
    listener(true);
    await vi.advanceTimersByTimeAsync(499);
    expect(paused()).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(paused()).toBe(false);

    listener(false);
    expect(paused()).toBe(true);
    listener(true);
    await vi.advanceTimersByTimeAsync(300);
    listener(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(paused()).toBe(true);
  });
});

describe("cancelling", () => {
  it("makes a pending item aborted and ends the session its stored record names", async () => {
    const engine = engineUnderTest({ concurrency: 1 });
    const first = deferred<TransportResponse>();
    engine.api.routes["/upload"] = (_, nth) => (nth === 0 ? first.promise : undefined);
    const running = engine.add(100);
    const waiting = engine.add(100);
    const key = engine.item(waiting).dedupeKey;
    const stored: UploadRecord = {
      dedupeKey: key,
      fileName: "IMG_2.jpg",
      fileSize: 100,
      eventId: 42,
      createdAt: 0,
      updatedAt: 0,
      bucketKey: "events/42/7/raw/v2/old/IMG_2.jpg",
      status: "failed",
      uploadType: "multipart",
      multipart: { uploadId: "OLD", totalParts: 1, partSize: 100, contentSize: 100, parts: [], startedAt: 0 },
    };
    await engine.storage.put(stored);
    await vi.runAllTimersAsync();

    engine.manager.cancelUpload(waiting);
    await vi.runAllTimersAsync();
    expect(engine.item(waiting).status).toBe("aborted");
    expect(engine.api.sent("/abort-multipart").map((r) => r.headers["x-bz-upload-id"])).toEqual(["OLD"]);
    expect(engine.storage.records.has(key)).toBe(false);

    first.resolve(answer(200));
    expect(await engine.settled(running)).toMatchObject({ status: "completed" });
    expect(engine.api.sent("/upload")).toHaveLength(1);
    const before = engine.manager.store.getState();
    engine.manager.cancelUpload(running);
    expect(engine.manager.store.getState()).toBe(before);
    expect(engine.manager.store.getState().queueStats).toEqual({ pending: 0, active: 0, completed: 1, failed: 0, aborted: 1 });
  });

  it("aborts a running multipart upload, ends its session once and deletes its record", async () => {
    const engine = engineUnderTest({ ...smallParts, partConcurrency: 1 });
    engine.api.routes["/upload-part"] = (request) => (request.partNumber === 2 ? new Promise<never>(() => {}) : undefined);
    const id = engine.add(10);
    await vi.runAllTimersAsync();
    expect(engine.storage.records.size).toBe(1);

    engine.manager.cancelUpload(id);
    await vi.runAllTimersAsync();
    expect(engine.item(id).status).toBe("aborted");
    expect(engine.api.sent("/abort-multipart")).toHaveLength(1);
    expect(engine.storage.records.size).toBe(0);
  });
});

describe("retrying and disposing", () => {
  it("sends a retried item again, unless a twin is in flight or its path is taken in the event", async () => {
    const engine = engineUnderTest({ concurrency: 1 });
    let refuse = true;
    engine.api.routes["/upload"] = () => (refuse ? answer(400, { message: "bad" }) : undefined);
    const a = engine.add(100);
    const twin = engine.add(100, { dedupeKey: engine.item(a).dedupeKey });
    const sameName = engine.add(100, { fileName: "IMG_1.jpg" });
    await vi.runAllTimersAsync();
    for (const id of [a, twin, sameName]) expect(engine.item(id)).toMatchObject({ status: "failed", errorCode: "http" });

    refuse = false;
    const hold = deferred<TransportResponse>();
    engine.api.routes["/upload"] = () => hold.promise;
    await engine.manager.retryFailed();
    expect(engine.item(a).status).toBe("uploading");
    expect(engine.item(twin).status).toBe("duplicate");
    expect(engine.item(sameName)).toMatchObject({ status: "failed", error: "Path conflict", errorCode: "path-conflict", conflictSource: "local" });
    hold.resolve(answer(200));
    expect(await engine.settled(a)).toMatchObject({ status: "completed", error: null, errorCode: null });
    expect(engine.manager.store.getState().batches.get("batch-1")).toMatchObject({ status: "failed", completedFiles: 2, failedFiles: 1 });

    await engine.manager.retryFailed();
    expect(engine.item(sameName).status).toBe("failed");
  });

  it("aborts every item when disposed and queues nothing afterwards", async () => {
    const engine = engineUnderTest({ concurrency: 1 });
    engine.api.routes["/upload"] = () => new Promise<never>(() => {});
    const running = engine.add(100);
    const waiting = engine.add(100);
    await vi.runAllTimersAsync();
    engine.manager.dispose();
    await vi.runAllTimersAsync();
    expect([engine.item(running).status, engine.item(waiting).status]).toEqual(["aborted", "aborted"]);
    const late = engine.add(100);
    await vi.runAllTimersAsync();
    expect(engine.item(late).status).toBe("pending");
    expect(engine.api.sent("/upload")).toHaveLength(1);
  });
});

describe("compression", () => {
  it("sends the compressed image with its own size and says so in the headers", async () => {
    const engine = engineUnderTest({}, { compressor: { compress: async (blob, quality) => blob.slice(0, Math.round(blob.size * quality)) } });
    const seen: string[] = [];
    engine.manager.store.subscribe((s) => seen.push(s.uploads.get("item-1")?.status ?? "none"));
    const id = engine.add(1000, { options: { compression: true, compressionQuality: 0.5 } });
    await vi.runAllTimersAsync();
    expect(await engine.settled(id)).toMatchObject({ status: "completed", metadata: { fileSize: 500 } });
    expect([...new Set(seen)]).toEqual(["none", "pending", "extracting_metadata", "compressing", "uploading", "completed"]);
    const [upload] = engine.api.sent("/upload");
    expect(upload.bodySize).toBe(500);
    expect(upload.headers).toMatchObject({ "lv-image-size": "500", "lv-compression": "true", "lv-compression-quality": "0.5" });
  });
});

describe("extra headers", () => {
  it.each([
    { value: "Café", want: { status: "completed" } },
    { value: "5 €", want: { status: "failed", errorCode: "invalid-header", error: 'Header "x-note" value is not Latin-1 representable' } },
    { value: "a\nb", want: { status: "failed", errorCode: "invalid-header", error: 'Header "x-note" value contains a line break or NUL' } },
  ])("$value", async ({ value, want }) => {
    const engine = engineUnderTest();
    const id = engine.add(100, { options: { extraHeaders: { "x-note": value, authorization: "Bearer stale" } } });
    await vi.runAllTimersAsync();
    expect(await engine.settled(id)).toMatchObject(want);
    const sent = engine.api.sent("/upload");
    if (want.status === "completed") {
      expect(sent[0].headers["x-note"]).toBe(value);
      expect(Object.keys(sent[0].headers).filter((name) => name.toLowerCase() === "authorization")).toEqual(["Authorization"]);
    } else {
      expect(sent).toHaveLength(0);
    }
  });
});

describe("back-off", () => {
  it("doubles from 500 ms, with jitter between half the base and the base", () => {
    expect([0, 1, 2].map((n) => backoffDelayMs(n, false, () => 0.7))).toEqual([500, 1000, 2000]);
    expect([0, 1, 2].map((n) => backoffDelayMs(n, true, () => 0))).toEqual([250, 500, 1000]);
    expect([0, 1, 2].map((n) => backoffDelayMs(n, true, () => 0.9999))).toEqual([499, 999, 1999]);
  });
});
