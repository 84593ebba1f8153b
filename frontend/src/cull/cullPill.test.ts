import { describe, expect, it } from "vitest";
import type { CullJob, CullProgress } from "../api/cull";
import { applyPillEvent, cullPill, pillJobFromLatest, type PillJob } from "./cullPill";

const job = (status: string, extra: Partial<CullJob> = {}) =>
  ({ id: 5, albumId: 1, status, phase: "features", processed: 3, total: 12, errorMessage: null, cullRunId: 50, cancelRequested: false, ...extra }) as CullJob;
const event = (jobId: number, status: string, phase = "features", processed = 6): CullProgress => ({ albumId: 1, jobId, cullRunId: 50, status, phase, processed, total: 12 });
const tracked: PillJob = { jobId: 5, phase: "features", processed: 3, total: 12, cancelling: false };

describe("the cull pill", () => {
  it("picks up an active job when the album opens, pending included", () => {
    const cases: Array<[CullJob | null, string | null]> = [
      [null, null],
      [job("pending", { phase: "planning", processed: 0 }), "Calculating 0"],
      [job("running", { phase: "hq_prewarm" }), "Preparing previews 25"],
      [job("finalizing", { phase: "scoring" }), "Finishing… 25"],
      [job("running", { cancelRequested: true }), "Cancelling… 25"],
      [job("cancelling"), "Cancelling… 25"],
      [job("completed"), null],
      [job("failed"), null],
    ];
    for (const [latest, want] of cases) {
      const pill = cullPill(pillJobFromLatest(latest));
      expect(pill && `${pill.label} ${pill.percent}`).toBe(want);
    }
  });

  it("lets another job take over only while it runs, and an end removes the pill", () => {
    expect(applyPillEvent(tracked, event(4, "completed"))).toBe(tracked);
    expect(applyPillEvent(tracked, event(4, "cancelling"))).toBe(tracked);
    expect(applyPillEvent(tracked, event(6, "pending", "planning", 0))?.jobId).toBe(6);
    expect(applyPillEvent(tracked, event(5, "cancelling"))?.cancelling).toBe(true);
    expect(applyPillEvent(tracked, event(5, "failed", "failed", 0))).toBeNull();
    expect(applyPillEvent(null, event(9, "running"))?.jobId).toBe(9);
    expect(cullPill(applyPillEvent(tracked, event(5, "running", "grouping", 12)))).toEqual({ kind: "cull", label: "Finishing…", percent: 100 });
  });
});
