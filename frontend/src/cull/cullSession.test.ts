import { afterEach, describe, expect, it, vi } from "vitest";
import type { CullJob, CullProgress, CullResultRow, SceneGroup } from "../api/cull";
import { installFakeShell, removeFakeShell, routeCommands, type FakeShell } from "../test/fakeShell";
import { createCullSession, type CullSessionHooks } from "./cullSession";

const flush = () => new Promise((r) => setTimeout(r, 0));

const job = (extra: Partial<CullJob>): CullJob => ({
  id: 7,
  albumId: 3,
  status: "running",
  phase: "features",
  total: 40,
  processed: 10,
  errorMessage: null,
  cullRunId: 70,
  cancelRequested: false,
  ...extra,
});

const row = (photoId: number, label = "selected"): CullResultRow => ({
  photoId,
  rating: 4,
  label,
  labelReason: "top_of_group",
  confidenceBand: "high",
  hasClosedEyes: false,
  aiLabel: label,
  aiRating: 4,
  aiColor: "Green",
  userLabel: null,
  userRating: null,
  userColor: null,
  color: "Green",
  photoSharpness: 400,
  faceSharpness: null,
  userFlag: null,
  scoresJson: null,
});

const group: SceneGroup = { groupId: "g1", groupSize: 1, distanceThreshold: 0.3, algorithm: "complete_linkage_diameter", members: [] };

const event = (extra: Partial<CullProgress>): CullProgress => ({
  albumId: 3,
  jobId: 7,
  cullRunId: 70,
  status: "running",
  phase: "features",
  processed: 20,
  total: 40,
  ...extra,
});

function hooks(): CullSessionHooks & { albums: number; photos: number } {
  const h = {
    albums: 0,
    photos: 0,
    refreshAlbums: async () => void h.albums++,
    refreshAlbumPhotos: async () => void h.photos++,
  };
  return h;
}

// A back-end whose latest job, run status and answers the test sets.
function backend(latest: CullJob | null, extra: Record<string, (args: any) => unknown> = {}): FakeShell {
  return installFakeShell(
    routeCommands({
      "plugin:event|listen": () => 1,
      get_latest_cull_job: () => latest,
      get_cull_run: ({ cullRunId }) => ({ id: cullRunId, albumId: 3, jobId: 7, status: "completed", photographyType: null, plannerVersion: "1", overwriteXmp: true }),
      list_cull_results: () => [row(1), row(2, "review")],
      list_cull_duplicate_photos: () => [2],
      list_cull_scene_groups: () => [group],
      ...extra,
    }),
  );
}

afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

describe("restore", () => {
  const cases: Array<{ status: string; phase: string; tracked: number | null }> = [
    { status: "running", phase: "running", tracked: 7 },
    { status: "finalizing", phase: "running", tracked: 7 },
    { status: "cancelling", phase: "running", tracked: 7 },
    { status: "pending", phase: "running", tracked: 7 },
    { status: "completed", phase: "done", tracked: 7 },
    { status: "failed", phase: "idle", tracked: null },
    { status: "cancelled", phase: "idle", tracked: null },
  ];
  it.each(cases)("a latest job $status opens the workspace $phase", async ({ status, phase, tracked }) => {
    backend(job({ status }));
    const session = createCullSession("3", hooks());
    expect(session.store.getState().restoring).toBe(true);
    await session.restore();
    const s = session.store.getState();
    expect([s.phase, s.restoring, session.trackedJobId()]).toEqual([phase, false, tracked]);
    if (phase === "running") expect([s.jobId, s.cullRunId, s.progress]).toEqual([7, 70, 25]);
    if (phase === "done") {
      expect(s.results.map((r) => r.photoId)).toEqual([1, 2]);
      expect([s.duplicatePhotoIds, s.sceneGroups.length, s.overwriteXmp, s.progress]).toEqual([[2], 1, true, 100]);
    }
  });

  it("stays idle and quiet when the lookup fails, and writes nothing after the workspace went", async () => {
    backend(null, { get_latest_cull_job: () => Promise.reject("sqlite: disk I/O error") });
    const failing = createCullSession("3", hooks());
    await failing.restore();
    expect([failing.store.getState().phase, failing.store.getState().restoring]).toEqual(["idle", false]);

    backend(job({ status: "running" }));
    const gone = createCullSession("3", hooks());
    const pending = gone.restore();
    gone.dispose();
    await pending;
    expect(gone.store.getState().phase).toBe("idle");
  });

  it("does nothing outside the shell", async () => {
    const session = createCullSession("3", hooks());
    expect(session.store.getState().restoring).toBe(false);
    await session.restore();
    await session.start({ albumId: 3 } as never);
    expect(session.store.getState().error).toBe("Cull requires the desktop app");
  });
});

describe("progress events", () => {
  it("ignores another album and, while a job is tracked, another job; an ignored end still refreshes the albums", async () => {
    backend(job({ status: "running" }));
    const h = hooks();
    const session = createCullSession("3", h);
    await session.restore();
    const before = session.store.getState();
    session.handleProgress(event({ albumId: 4, processed: 39 }));
    session.handleProgress(event({ jobId: 8, processed: 39 }));
    session.handleProgress(event({ jobId: 8, status: "failed", phase: "failed" }));
    expect(session.store.getState()).toBe(before);
    expect(h.albums).toBe(1);
  });

  it("follows a job started elsewhere when none is tracked", () => {
    backend(null);
    const session = createCullSession("3", hooks());
    session.handleProgress(event({ albumId: "3", jobId: 9, phase: "hq_prewarm", processed: 1, total: 3 }));
    const s = session.store.getState();
    expect([s.phase, s.inSession, s.jobId, s.progress, s.progressPhase, session.trackedJobId()]).toEqual(["running", true, 9, 33, "hq_prewarm", 9]);
  });

  it("keeps Cancelling after Cancel when a late running event arrives, and goes idle on cancelled", async () => {
    const shell = backend(job({ status: "running" }), { cancel_cull_job: () => null });
    const session = createCullSession("3", hooks());
    await session.restore();
    await session.cancel();
    expect(shell.calls.some((c) => c.command === "cancel_cull_job" && (c.args as any).jobId === 7)).toBe(true);
    session.handleProgress(event({ processed: 30 }));
    expect([session.store.getState().phase, session.store.getState().progress]).toEqual(["cancelling", 25]);
    session.handleProgress(event({ status: "cancelled", phase: "cancelled" }));
    const s = session.store.getState();
    expect([s.phase, s.error, s.jobId, s.cullRunId, s.progressPhase, session.trackedJobId()]).toEqual(["idle", null, null, null, null, null]);
  });

  it("returns to running with the message when the cancel request is refused", async () => {
    backend(job({ status: "running" }), { cancel_cull_job: () => Promise.reject("sqlite: database is locked") });
    const session = createCullSession("3", hooks());
    await session.restore();
    await session.cancel();
    expect([session.store.getState().phase, session.store.getState().error]).toEqual(["running", "sqlite: database is locked"]);
    session.handleProgress(event({ processed: 30 }));
    expect(session.store.getState().progress).toBe(75);
  });

  it("shows the run's own error text for a failed job, and the general text when it has none", async () => {
    let latest = job({ status: "failed", errorMessage: "decode failed: IMG_0003.jpg" });
    backend(null, { get_latest_cull_job: () => latest });
    const session = createCullSession("3", hooks());
    session.handleProgress(event({}));
    session.handleProgress(event({ status: "failed", phase: "failed", processed: 0 }));
    expect(session.store.getState().error).toBe("Cull job failed");
    await flush();
    expect([session.store.getState().phase, session.store.getState().error]).toEqual(["idle", "decode failed: IMG_0003.jpg"]);

    latest = job({ status: "failed", errorMessage: null });
    session.handleProgress(event({ status: "failed", phase: "failed" }));
    await flush();
    expect(session.store.getState().error).toBe("Cull job failed");
  });

  it("loads the results on completed, and stays running while the run is not yet completed", async () => {
    let runStatus = "running";
    const h = hooks();
    backend(null, {
      get_cull_run: () => ({ id: 70, status: runStatus, overwriteXmp: false }),
    });
    const session = createCullSession("3", h);
    session.handleProgress(event({ status: "completed", phase: "completed", processed: 40 }));
    await flush();
    expect([session.store.getState().phase, session.store.getState().results.length]).toEqual(["running", 0]);
    runStatus = "completed";
    session.handleProgress(event({ status: "completed", phase: "completed", processed: 40 }));
    await flush();
    await flush();
    const s = session.store.getState();
    expect([s.phase, s.results.length, s.progress, s.progressPhase, h.photos]).toEqual(["done", 2, 100, null, 1]);
  });

  it("treats failed scene-group and duplicate lists as empty, and a failed result list as no change", async () => {
    backend(null, {
      list_cull_duplicate_photos: () => Promise.reject("boom"),
      list_cull_scene_groups: () => Promise.reject("boom"),
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const session = createCullSession("3", hooks());
    await session.loadResults(70);
    expect([session.store.getState().phase, session.store.getState().sceneGroups, session.store.getState().duplicatePhotoIds]).toEqual(["done", [], []]);

    backend(null, { list_cull_results: () => Promise.reject("sqlite: Query returned no rows") });
    const other = createCullSession("3", hooks());
    await other.loadResults(70);
    expect(other.store.getState().phase).toBe("idle");
  });
});

describe("start and reset", () => {
  it("starts with a clean slate and tracks the new job", async () => {
    const shell = backend(null, { start_cull_job: () => job({ id: 11, cullRunId: 110, processed: 0 }) });
    const h = hooks();
    const session = createCullSession("3", h);
    await session.start({ albumId: 3, overwriteXmp: true } as never);
    const s = session.store.getState();
    expect([s.phase, s.jobId, s.cullRunId, s.overwriteXmp, session.trackedJobId(), h.albums]).toEqual(["running", 11, 110, true, 11, 1]);
    expect(shell.calls.find((c) => c.command === "start_cull_job")?.args).toEqual({ request: { albumId: 3, overwriteXmp: true } });
  });

  it("shows the back-end's refusal under the start button", async () => {
    const refusal = "A cull job is already running for this album. Wait for it to finish or cancel.";
    backend(null, { start_cull_job: () => Promise.reject(refusal) });
    const session = createCullSession("3", hooks());
    await session.start({ albumId: 3, overwriteXmp: true } as never);
    const s = session.store.getState();
    expect([s.phase, s.error, s.jobId, session.trackedJobId()]).toEqual(["idle", refusal, null, null]);
  });

  it("does not revive a job whose end overtook the start answer", async () => {
    let answer!: (j: CullJob) => void;
    backend(null, { start_cull_job: () => new Promise<CullJob>((r) => (answer = r)) });
    const session = createCullSession("3", hooks());
    const started = session.start({ albumId: 3, overwriteXmp: true } as never);
    session.handleProgress(event({ jobId: 11, status: "cancelled", phase: "cancelled" }));
    answer(job({ id: 11 }));
    await started;
    expect([session.store.getState().phase, session.trackedJobId()]).toEqual(["idle", null]);
  });

  it("reset forgets the run without touching the back-end", async () => {
    const shell = backend(job({ status: "completed" }));
    const session = createCullSession("3", hooks());
    await session.restore();
    const calls = shell.calls.length;
    session.reset();
    const s = session.store.getState();
    expect([s.phase, s.results, s.sceneGroups, s.overwriteXmp, s.jobId, session.trackedJobId()]).toEqual(["idle", [], [], false, null, null]);
    expect(shell.calls.length).toBe(calls);
  });
});
