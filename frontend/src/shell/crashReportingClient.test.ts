import { afterEach, expect, it, vi } from "vitest";
import { galleryLog } from "../gallery/galleryLog";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";
import { initCrashReporting } from "./crashReportingClient";

afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

it("sends console breadcrumbs to the bridge, but never the gallery's lines", async () => {
  const shell = installFakeShell(async () => null);
  vi.spyOn(console, "info").mockImplementation(() => {});
  initCrashReporting();
  galleryLog("users:request", { bearer: "(len=900)" });
  console.info("[import] started");
  await vi.waitFor(() => expect(shell.calls.some((c) => c.command === "plugin:sentry|breadcrumb")).toBe(true));
  const messages = shell.calls
    .filter((c) => c.command === "plugin:sentry|breadcrumb")
    .map((c) => (c.args as { breadcrumb: { message?: string } }).breadcrumb.message);
  expect(messages).toContain("[import] started");
  expect(messages.filter((m) => m?.includes("lumvane-gallery"))).toEqual([]);
});
