import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { CullJob, CullProgress } from "../api/cull";
import { installFakeShell, removeFakeShell, routeCommands } from "../test/fakeShell";
import { applyPillEvent, cullPill, pillJobFromLatest, useCullPill, type PillJob } from "./cullPill";

afterEach(() => removeFakeShell());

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

it("shows a queued job from the album's latest job, then follows the album's events only", async () => {
  const shell = installFakeShell(
    routeCommands({ "plugin:event|listen": () => 1, get_latest_cull_job: () => job("pending", { phase: "planning", processed: 0 }) }),
  );
  const { result } = renderHook(() => useCullPill("1"));
  await waitFor(() => expect(result.current).toEqual({ kind: "cull", label: "Calculating", percent: 0 }));
  act(() => shell.emit("cull://progress", { ...event(5, "running", "hq_prewarm"), albumId: 2 }));
  expect(result.current?.label).toBe("Calculating");
  act(() => shell.emit("cull://progress", { ...event(5, "running", "hq_prewarm"), albumId: "1" }));
  expect(result.current).toEqual({ kind: "cull", label: "Preparing previews", percent: 50 });
  act(() => shell.emit("cull://progress", event(5, "completed", "completed", 12)));
  expect(result.current).toBeNull();
});
