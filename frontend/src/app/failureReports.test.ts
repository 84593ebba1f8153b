import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { recordingReporter, type RecordedReport } from "../test/fakeShell";
import { setCrashReporter } from "./crashReporting";
import { reportFrontEndError, reportFrontEndMessage } from "./failureReports";

let reports: RecordedReport[];

beforeEach(() => {
  reports = [];
  setCrashReporter(recordingReporter(reports));
});

afterEach(() => setCrashReporter(null));

describe("reporting", () => {
  it("passes an error object through and keeps only defined extras", () => {
    const error = new Error("decode failed");
    reportFrontEndError(error, { area: "export", jobId: 7, albumId: 3, extras: { a: 1, b: undefined } });
    expect(reports[0].error).toBe(error);
    expect(reports[0].tags).toEqual({ area: "export", jobId: "7", albumId: "3" });
    expect(reports[0].extras).toEqual({ a: 1 });
  });

  it("sends event messages with source event unless given", () => {
    reportFrontEndMessage({ area: "models", message: "download failed", albumId: 9 });
    reportFrontEndMessage({ area: "export", message: "Cull job cancelled" });
    expect(reports).toEqual([
      { kind: "message", text: "download failed", tags: { area: "models", source: "event", albumId: "9" } },
    ]);
  });
});
