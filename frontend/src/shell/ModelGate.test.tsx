import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, recordingReporter, removeFakeShell, routeCommands, type RecordedReport } from "../test/fakeShell";
import { setCrashReporter } from "../kit/crashReporting";
import { ModelGate } from "./ModelGate";
import { modelGateStore, resetModelGateForTests, splitModelsError } from "./modelGateStore";

let reports: RecordedReport[];

beforeEach(() => {
  resetModelGateForTests();
  reports = [];
  setCrashReporter(recordingReporter(reports));
});
afterEach(() => removeFakeShell());

function shellWithStatus(status: unknown, extra: Record<string, (args: any) => unknown> = {}) {
  let nextEvent = 1;
  return installFakeShell(
    routeCommands({ "plugin:event|listen": () => nextEvent++, "plugin:event|unlisten": () => null, models_bootstrap_status: () => status, ...extra }),
  );
}

const renderGate = () =>
  render(
    <ModelGate>
      <p>application</p>
    </ModelGate>,
  );

describe("model gate", () => {
  it("is open at once outside the desktop shell", async () => {
    await act(async () => void renderGate());
    expect(screen.getByText("application")).toBeTruthy();
    expect(screen.queryByTestId("splash-screen")).toBeNull();
  });

  it("keeps the splash while the bootstrap runs, until a progress event says ready", async () => {
    const shell = shellWithStatus({ ready: false, finished: false, error: null });
    await act(async () => void renderGate());
    expect(shell.calls.map((c) => c.command)).toEqual(["plugin:event|listen", "models_bootstrap_status"]);
    expect(screen.getByText("Waking up our Magical Unicorns")).toBeTruthy();
    // The undecorated window can be moved and closed from the start.
    for (const name of ["Minimize", "Maximize", "Close"]) expect(screen.getByRole("button", { name })).toBeTruthy();
    expect(screen.getByTestId("window-bar").hasAttribute("data-drag-region")).toBe(true);

    act(() => shell.emit("models://progress", { phase: "download", message: "x", fraction: 0.4, ready: false, error: "disk full" }));
    act(() => shell.emit("models://progress", { phase: "download", message: "x", fraction: 0.4, ready: false, error: "disk full" }));
    expect(screen.getByText("Couldn't prepare models")).toBeTruthy();
    expect(screen.getByText("disk full")).toBeTruthy();
    act(() => shell.emit("models://progress", { phase: "ready", message: "Ready", fraction: 1, ready: true, error: null }));
    expect(screen.getByText("application")).toBeTruthy();
    expect(reports).toEqual([{ kind: "message", text: "disk full", tags: { area: "models", source: "event" } }]);

    // Open for the rest of the page's life.
    act(() => shell.emit("models://progress", { phase: "error", message: "x", fraction: 0.4, ready: false, error: "later" }));
    expect(screen.getByText("application")).toBeTruthy();
  });

  it("shows a finished bootstrap's error with Retry, and the retry's own failure", async () => {
    const shell = shellWithStatus(
      { ready: false, finished: true, error: "NETWORK_BLOCKED: The model mirror is unreachable.\nAllow the app through the firewall.\nDetails: refused" },
      { models_bootstrap_retry: () => Promise.reject("model bootstrap still in progress") },
    );
    await act(async () => void renderGate());
    expect(screen.getByText("The model mirror is unreachable.")).toBeTruthy();
    expect(screen.getByText(/Allow the app through the firewall\.\s+Details: refused/)).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(screen.getByText("model bootstrap still in progress")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Retry" })).toBeTruthy();
    expect(shell.calls.map((c) => c.command)).toContain("models_bootstrap_retry");
  });

  it("lets the status decide when the subscription fails", async () => {
    installFakeShell(routeCommands({ models_bootstrap_status: () => ({ ready: true, finished: false, error: null }) }));
    await act(async () => void renderGate());
    expect(screen.getByText("application")).toBeTruthy();
    expect(modelGateStore.getState()).toMatchObject({ settled: true, open: true });
  });

  it("splits a network-blocked text into its first line and details", () => {
    expect(splitModelsError("NETWORK_BLOCKED: one\ntwo\nthree")).toEqual({ first: "one", details: "two\nthree" });
    expect(splitModelsError("NETWORK_BLOCKED: only")).toEqual({ first: "only" });
    expect(splitModelsError("plain\ntext")).toEqual({ first: "plain\ntext" });
  });
});
