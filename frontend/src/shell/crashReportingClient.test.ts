import * as Sentry from "@sentry/browser";
import { afterEach, describe, expect, it, vi } from "vitest";
import { galleryLog } from "../gallery/galleryLog";
import { installFakeShell, removeFakeShell, routeCommands } from "../test/fakeShell";
import { initCrashReporting } from "./crashReportingClient";

const RECORDERS = ["BrowserTracing", "Replay"];

// Quiet, and in place before the first start: the client wraps console.info
// once, so a spy set up later would sit outside its breadcrumb hook.
vi.spyOn(console, "info").mockImplementation(() => {});

function installedRecorders(): string[] {
  const client = Sentry.getClient();
  return RECORDERS.filter((name) => client?.getIntegrationByName(name) !== undefined);
}

afterEach(async () => {
  await Sentry.close();
  removeFakeShell();
});

describe("crash reporting in the page", () => {
  // Replay and tracing record every change of the page; without a DSN the
  // program sends nothing, so they must not start at all.
  const cases: Array<{ name: string; shell?: () => unknown; want: string[] }> = [
    { name: "outside the shell", want: [] },
    { name: "the program has no DSN", shell: () => false, want: [] },
    { name: "the bridge does not answer", shell: () => Promise.reject("Command is_enabled not found"), want: [] },
    { name: "the program has a DSN", shell: () => true, want: RECORDERS },
  ];
  it.each(cases)("starts replay and tracing only when the program reports: $name", async ({ shell, want }) => {
    const fake = shell ? installFakeShell(routeCommands({ "plugin:sentry|is_enabled": shell })) : null;
    await initCrashReporting();
    expect(installedRecorders()).toEqual(want);
    if (fake) expect(fake.calls.map((c) => c.command)).toEqual(["plugin:sentry|is_enabled"]);
    // Errors are reported either way; the browser session never is.
    const client = Sentry.getClient();
    expect(client?.getIntegrationByName("GlobalHandlers")).toBeDefined();
    expect(client?.getIntegrationByName("BrowserSession")).toBeUndefined();
  });

  it("keeps the specified rates once the program reports", async () => {
    installFakeShell(routeCommands({ "plugin:sentry|is_enabled": () => true }));
    await initCrashReporting();
    const options = Sentry.getClient()!.getOptions() as Sentry.BrowserOptions;
    expect({
      traces: options.tracesSampleRate,
      sessionReplays: options.replaysSessionSampleRate,
      errorReplays: options.replaysOnErrorSampleRate,
      pii: options.sendDefaultPii,
      environment: options.environment,
    }).toEqual({ traces: 0.1, sessionReplays: 0, errorReplays: 1.0, pii: false, environment: "production" });
  });
});

it("sends console breadcrumbs to the bridge, but never the gallery's lines", async () => {
  const shell = installFakeShell(async () => null);
  void initCrashReporting();
  galleryLog("users:request", { bearer: "(len=900)" });
  console.info("[import] started");
  await vi.waitFor(() => expect(shell.calls.some((c) => c.command === "plugin:sentry|breadcrumb")).toBe(true));
  const messages = shell.calls
    .filter((c) => c.command === "plugin:sentry|breadcrumb")
    .map((c) => (c.args as { breadcrumb: { message?: string } }).breadcrumb.message);
  expect(messages).toContain("[import] started");
  expect(messages.filter((m) => m?.includes("lumvane-gallery"))).toEqual([]);
});
