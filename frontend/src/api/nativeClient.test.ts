import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { AuthError } from "./auth";
import { setCrashReporter } from "../app/crashReporting";
import { COMMAND_TAG, NATIVE_CALL_AREA } from "../app/failureReports";
import { invoke, isNativeShellAvailable, subscribeEvent, subscribeWindowFocus, toAssetUrl } from "./nativeClient";
import { installFakeShell, recordingReporter, removeFakeShell, type RecordedReport } from "../test/fakeShell";

let reports: RecordedReport[];

beforeEach(() => {
  reports = [];
  setCrashReporter(recordingReporter(reports));
});

afterEach(() => {
  removeFakeShell();
  setCrashReporter(null);
});

describe("invoke", () => {
  it("resolves with the command's answer and reports nothing", async () => {
    const shell = installFakeShell(async () => [{ tsMs: 1, message: "hello" }]);
    await expect(invoke("get_debug_logs")).resolves.toEqual([{ tsMs: 1, message: "hello" }]);
    expect(shell.calls).toEqual([{ command: "get_debug_logs", args: {} }]);
    expect(reports).toEqual([]);
  });

  it("reports a failed call with its command and rethrows the same value", async () => {
    installFakeShell(async () => {
      throw "sqlite: database is locked";
    });
    const caught = await invoke("list_albums").catch((error: unknown) => error);
    expect(caught).toBe("sqlite: database is locked");
    expect(reports).toHaveLength(1);
    expect(reports[0].kind).toBe("exception");
    expect(reports[0].text).toBe("sqlite: database is locked");
    expect(reports[0].tags).toEqual({ area: NATIVE_CALL_AREA, [COMMAND_TAG]: "list_albums", source: "invoke" });
  });

  it("rethrows expected outcomes without reporting them", async () => {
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

  it("reports an auth error whose code is not quiet, by its reason", async () => {
    const rejection: AuthError = { code: "NetworkError", message: { reason: "connection refused" } };
    installFakeShell(async () => {
      throw rejection;
    });
    await expect(invoke("auth_google_pkce_start")).rejects.toBe(rejection);
    expect(reports.map((r) => r.text)).toEqual(["connection refused"]);
  });

  it("fails outside the shell and reports it", async () => {
    expect(isNativeShellAvailable()).toBe(false);
    await expect(invoke("auth_logout")).rejects.toBeInstanceOf(Error);
    expect(reports).toHaveLength(1);
  });
});

describe("toAssetUrl", () => {
  it("gives nothing for an empty path or outside the shell", () => {
    expect(toAssetUrl("/home/me/a.jpg")).toBeUndefined();
    installFakeShell(async () => null);
    expect(toAssetUrl("")).toBeUndefined();
    expect(toAssetUrl(null)).toBeUndefined();
    expect(toAssetUrl("/home/me/a b.jpg")).toBe("asset://localhost/%2Fhome%2Fme%2Fa%20b.jpg");
  });
});

describe("subscribeEvent", () => {
  it("listens for any target and releases the listener once", async () => {
    const shell = installFakeShell(async (command) => (command === "plugin:event|listen" ? 41 : null));
    const seen: unknown[] = [];
    const unsubscribe = await subscribeEvent<{ n: number }>("debug://log", (m) => seen.push(m.payload));
    const [listen] = shell.calls;
    expect(listen.command).toBe("plugin:event|listen");
    expect(listen.args).toMatchObject({ event: "debug://log", target: { kind: "Any" } });

    shell.emit("debug://log", { n: 1 });
    unsubscribe();
    unsubscribe();
    shell.emit("debug://log", { n: 2 });
    expect(seen).toEqual([{ n: 1 }]);
    expect(shell.calls.filter((c) => c.command === "plugin:event|unlisten")).toEqual([
      { command: "plugin:event|unlisten", args: { event: "debug://log", eventId: 41 } },
    ]);
    expect(reports).toEqual([]);
  });
});

describe("subscribeWindowFocus", () => {
  it("reports focus and blur as one subscription and releases both", async () => {
    let nextId = 1;
    const shell = installFakeShell(async (command) => (command === "plugin:event|listen" ? nextId++ : null));
    const seen: boolean[] = [];
    const release = await subscribeWindowFocus((focused) => seen.push(focused));
    const [focusHandler, blurHandler] = [...shell.callbacks.values()];
    focusHandler({ event: "window://focus", id: 1, payload: true });
    blurHandler({ event: "window://blur", id: 2, payload: false });
    release();
    expect(seen).toEqual([true, false]);
    expect(shell.callbacks.size).toBe(0);
    expect(shell.calls.filter((c) => c.command === "plugin:event|unlisten").map((c) => c.args)).toEqual([
      { event: "window://focus", eventId: 1 },
      { event: "window://blur", eventId: 2 },
    ]);
  });
});
