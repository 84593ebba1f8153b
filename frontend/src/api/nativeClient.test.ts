import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  invoke,
  isNativeShellAvailable,
  setCallFailureReporter,
  subscribeEvent,
  subscribeWindowFocus,
  toAssetUrl,
} from "./nativeClient";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";

let reports: Array<{ error: unknown; command: string }>;

beforeEach(() => {
  reports = [];
  setCallFailureReporter((error, command) => reports.push({ error, command }));
});

afterEach(() => {
  removeFakeShell();
  setCallFailureReporter(null);
});

describe("invoke", () => {
  it("resolves with the command's answer and reports nothing", async () => {
    const shell = installFakeShell(async () => [{ tsMs: 1, message: "hello" }]);
    await expect(invoke("get_debug_logs")).resolves.toEqual([{ tsMs: 1, message: "hello" }]);
    expect(shell.calls).toEqual([{ command: "get_debug_logs", args: {} }]);
    expect(reports).toEqual([]);
  });

  it("hands a failed call to the reporter it was given and rethrows the same value", async () => {
    installFakeShell(async () => {
      throw "sqlite: database is locked";
    });
    const caught = await invoke("list_albums").catch((error: unknown) => error);
    expect(caught).toBe("sqlite: database is locked");
    expect(reports).toEqual([{ error: "sqlite: database is locked", command: "list_albums" }]);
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
