import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { AuthError } from "../api/auth";
import { invoke } from "../api/nativeClient";
import { installFakeShell, recordingReporter, removeFakeShell, type RecordedReport } from "../test/fakeShell";
import { setCrashReporter } from "./crashReporting";
import { COMMAND_TAG, NATIVE_CALL_AREA, reportFrontEndError, reportFrontEndMessage } from "./failureReports";

let reports: RecordedReport[];

beforeEach(() => {
  reports = [];
  setCrashReporter(recordingReporter(reports));
});

afterEach(() => {
  removeFakeShell();
  setCrashReporter(null);
});

// Test set-up hands reportNativeCallFailure to the native client, as start-up does.
describe("failed native calls", () => {
  it("are reported with their command", async () => {
    installFakeShell(async () => {
      throw "sqlite: database is locked";
    });
    await expect(invoke("list_albums")).rejects.toBe("sqlite: database is locked");
    expect(reports).toHaveLength(1);
    expect(reports[0].kind).toBe("exception");
    expect(reports[0].text).toBe("sqlite: database is locked");
    expect(reports[0].tags).toEqual({ area: NATIVE_CALL_AREA, [COMMAND_TAG]: "list_albums", source: "invoke" });
  });

  it("are not reported when they are expected outcomes", async () => {
    const cases: unknown[] = [
      "Not authenticated",
      "  INVALID EMAIL OR PASSWORD  ",
      "Access token expired: please sign in",
      "   ",
      { code: "Cancelled" } satisfies AuthError,
      { code: "PortBusy", message: { bind: "127.0.0.1:18742" } } satisfies AuthError,
    ];
    for (const rejection of cases) {
      installFakeShell(async () => {
        throw rejection;
      });
      await expect(invoke("auth_login")).rejects.toBe(rejection);
    }
    expect(reports).toEqual([]);
  });

  it("of sign-in with a code that is not quiet are reported by their reason", async () => {
    const rejection: AuthError = { code: "NetworkError", message: { reason: "connection refused" } };
    installFakeShell(async () => {
      throw rejection;
    });
    await expect(invoke("auth_google_pkce_start")).rejects.toBe(rejection);
    expect(reports.map((r) => r.text)).toEqual(["connection refused"]);
  });
});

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
