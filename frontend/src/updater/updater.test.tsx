import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { strings } from "../kit/strings";
import { installFakeShell, removeFakeShell, routeCommands, type FakeShell } from "../test/fakeShell";
import { ReleaseNotes } from "./ReleaseNotes";
import { SILENT_CHECK_DELAY_MS, UpdateCheckProvider, useOptionalUpdateCheck } from "./UpdateCheckProvider";
import { updateErrorMessage } from "./updateErrorMessage";
import { RELAUNCH_TIMEOUT_MS } from "./useUpdater";

const t = strings.updater;

const OFFER = {
  rid: 1,
  currentVersion: "0.2.5",
  version: "0.2.6",
  date: "2025-11-02T10:00:00Z",
  body: "## Faster culls\n- One\n- Two",
};

afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
});

describe("updateErrorMessage", () => {
  it.each([
    ["error sending request for url (https://u.example/latest.json)", t.errors.network],
    ["Failed to fetch", t.errors.network],
    ["DNS lookup failed", t.errors.network],
    ["operation timed out", t.errors.network],
    ["update signature does not match the signed file", t.errors.verification],
    ["the update public key setting is not Base64", t.errors.verification],
    ["Minisign key mismatch", t.errors.verification],
    ["cannot write beside the installed versions: Read-only file system (os error 30)", t.errors.readOnly],
    ["open: No such file or directory (os error 2)", t.errors.notInPlace],
    ["No space left on device (os error 28)", "No space left on device (os error 28)"],
    ["  the update package has no top-level lumvaneai  ", "the update package has no top-level lumvaneai"],
    ["   ", t.errors.generic],
  ])("maps %j", (message, want) => {
    expect(updateErrorMessage(new Error(message))).toBe(want);
    expect(updateErrorMessage({ message })).toBe(want);
  });

  it("gives anything that is no error object as text", () => {
    expect(updateErrorMessage("error sending request")).toBe("error sending request");
    expect(updateErrorMessage(42)).toBe("42");
  });
});

describe("ReleaseNotes", () => {
  it("renders a heading and a two-item list, bold text, and an image line of another scheme as a paragraph", () => {
    render(
      <ReleaseNotes notes={"## Faster culls\r\n- One **big** step\n* Two\n\n![shot](ftp://x.example/a.png)\n![](https://x.example/b.png)"} />,
    );
    expect(screen.getByRole("heading", { name: "Faster culls" }).tagName).toBe("H4");
    const items = screen.getAllByRole("listitem");
    expect(items.map((li) => li.textContent)).toEqual(["One big step", "Two"]);
    expect(items[0].querySelector("strong")?.textContent).toBe("big");
    expect(screen.getByText("![shot](ftp://x.example/a.png)").tagName).toBe("P");
    expect(screen.getByRole("img").getAttribute("alt")).toBe(t.previewAlt);
    expect(screen.getByRole("img").getAttribute("src")).toBe("https://x.example/b.png");
  });

  it("keeps markup as text and links only http(s) addresses, opened through the opener", async () => {
    const shell = installFakeShell(routeCommands({ "plugin:opener|open_url": () => null }));
    render(<ReleaseNotes notes={"<img src=x onerror=alert(1)> [site](https://lumvane.example/n) [bad](javascript:alert(1))"} />);
    expect(document.querySelector("[data-testid=release-notes] img")).toBeNull();
    expect(screen.getByText(/<img src=x onerror=alert\(1\)>/)).toBeTruthy();
    expect(screen.getAllByRole("link")).toHaveLength(1);
    await act(async () => void fireEvent.click(screen.getByRole("link", { name: "site" })));
    expect(shell.calls).toContainEqual({ command: "plugin:opener|open_url", args: { url: "https://lumvane.example/n" } });
  });

  it("opens a new browser window when the opener fails, and says when notes are missing", async () => {
    installFakeShell(routeCommands({}));
    const opened = vi.spyOn(window, "open").mockReturnValue(null);
    const { rerender } = render(<ReleaseNotes notes="[site](https://lumvane.example/n)" />);
    await act(async () => void fireEvent.click(screen.getByRole("link")));
    expect(opened).toHaveBeenCalledWith("https://lumvane.example/n", "_blank", "noopener,noreferrer");
    rerender(<ReleaseNotes notes={"  \n"} />);
    expect(screen.getByText(t.notesMissing)).toBeTruthy();
  });
});

// The provider in a frame with a button standing in for Help > "Check for Updates...".
function Frame() {
  const api = useOptionalUpdateCheck();
  return (
    <button type="button" onClick={() => api?.openCheckForUpdates()}>
      check
    </button>
  );
}

function renderProvider() {
  return render(
    <UpdateCheckProvider>
      <Frame />
    </UpdateCheckProvider>,
  );
}

const caption = () => screen.getByTestId("progress-caption").textContent;
const title = () => screen.getByRole("dialog").querySelector("h2")?.textContent;

// A shell whose check answers `offer` and whose installation is driven by the test.
function updateShell(offer: unknown, restart: () => unknown = () => null) {
  let install: { onEvent: number; finish(): void; fail(text: string): void } | null = null;
  const shell = installFakeShell(
    routeCommands({
      "plugin:app|version": () => "0.2.5",
      "plugin:updater|check": () => offer,
      "plugin:updater|download_and_install": ({ onEvent }: { onEvent: number }) =>
        new Promise((resolve, reject) => {
          install = { onEvent, finish: () => resolve(null), fail: (text) => reject(text) };
        }),
      "plugin:process|restart": restart,
    }),
  );
  const send = (message: unknown) => act(() => shell.callbacks.get(install!.onEvent)!(message));
  return { shell, send, install: () => install!, };
}

async function startInstall() {
  fireEvent.click(screen.getByRole("button", { name: "check" }));
  await act(() => vi.advanceTimersByTimeAsync(0));
  fireEvent.click(screen.getByRole("button", { name: t.updateAndRestart }));
  await act(() => vi.advanceTimersByTimeAsync(0));
}

describe("UpdateCheckProvider", () => {
  beforeEach(() => vi.useFakeTimers());

  it("keeps a silent check that finds nothing invisible; the manual check then says so", async () => {
    const shell: FakeShell = updateShell(null).shell;
    renderProvider();
    await act(() => vi.advanceTimersByTimeAsync(SILENT_CHECK_DELAY_MS - 1));
    expect(shell.calls.some((c) => c.command === "plugin:updater|check")).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(shell.calls.filter((c) => c.command === "plugin:updater|check")).toHaveLength(1);
    expect(screen.queryByRole("dialog")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "check" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(title()).toBe(t.titles.upToDate);
    expect(screen.getByText(t.latest)).toBeTruthy();
    expect(screen.getByText("Installed version v0.2.5 is up to date.")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: t.close })[0]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("opens after a silent check that finds an update, and maps a failed check", async () => {
    updateShell(OFFER);
    renderProvider();
    await act(() => vi.advanceTimersByTimeAsync(SILENT_CHECK_DELAY_MS));
    expect(title()).toBe(t.titles.available);
    expect(screen.getByText("v0.2.5 → v0.2.6")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Faster culls" })).toBeTruthy();
    expect(screen.getByText("Published 2025-11-02T10:00:00Z")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: t.later }));
    expect(screen.queryByRole("dialog")).toBeNull();

    installFakeShell(routeCommands({ "plugin:updater|check": () => Promise.reject("error sending request for url (x)") }));
    fireEvent.click(screen.getByRole("button", { name: "check" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(title()).toBe(t.titles.error);
    expect(screen.getByRole("alert").textContent).toBe(t.errors.network);
    expect(screen.getByRole("button", { name: t.tryAgain })).toBeTruthy();
  });

  it("shows a known size as a percentage, then a full bar while installing", async () => {
    const { send } = updateShell(OFFER);
    renderProvider();
    await startInstall();
    expect(title()).toBe(t.titles.downloading);
    expect(screen.queryByRole("button", { name: t.close })).toBeNull();
    send({ event: "Started", data: { contentLength: 2048 } });
    send({ event: "Progress", data: { chunkLength: 1000 } });
    expect(caption()).toBe("49% · 1000 B / 2.0 KB");
    send({ event: "Progress", data: { chunkLength: 1048 } });
    expect(title()).toBe(t.titles.installing);
    expect(caption()).toBe(t.almostDone);
    expect(screen.getByText(t.lineInstalling)).toBeTruthy();
  });

  it("goes from a download of unknown size straight to restarting", async () => {
    const { send, install, shell } = updateShell(OFFER);
    renderProvider();
    await startInstall();
    send({ event: "Started", data: {} });
    send({ event: "Progress", data: { chunkLength: 1024 * 1024 } });
    send({ event: "Progress", data: { chunkLength: 512 * 1024 } });
    expect(screen.getByTestId("progress-pulse")).toBeTruthy();
    expect(caption()).toBe("Downloaded 1.5 MB…");
    expect(title()).toBe(t.titles.downloading);
    send({ event: "Finished" });
    install().finish();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(title()).toBe(t.titles.relaunching);
    expect(caption()).toBe(t.almostDone);
    expect(shell.calls.map((c) => c.command)).toContain("plugin:process|restart");
  });

  it("turns a restart that never comes into an error that may be closed", async () => {
    const { install } = updateShell(OFFER);
    renderProvider();
    await startInstall();
    install().finish();
    await act(() => vi.advanceTimersByTimeAsync(RELAUNCH_TIMEOUT_MS - 1));
    expect(title()).toBe(t.titles.relaunching);
    expect(screen.queryByRole("button", { name: t.close })).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(title()).toBe(t.titles.error);
    expect(screen.getByRole("alert").textContent).toBe(t.restartByHand);
    fireEvent.click(screen.getAllByRole("button", { name: t.close })[0]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("maps a refused package and a failed restart", async () => {
    const failing = updateShell(OFFER, () => Promise.reject("cannot restart with /x: Permission denied (os error 13)"));
    renderProvider();
    await startInstall();
    failing.install().fail("update signature does not match the signed file");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole("alert").textContent).toBe(t.errors.verification);

    fireEvent.click(screen.getByRole("button", { name: t.tryAgain }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.click(screen.getByRole("button", { name: t.updateAndRestart }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    failing.install().finish();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole("alert").textContent).toBe("cannot restart with /x: Permission denied (os error 13)");
  });

  it("fails a check outside the desktop shell without reading the version", async () => {
    removeFakeShell();
    renderProvider();
    await act(() => vi.advanceTimersByTimeAsync(SILENT_CHECK_DELAY_MS));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "check" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole("alert").textContent).toBe("Updates require the desktop app.");
  });
});
