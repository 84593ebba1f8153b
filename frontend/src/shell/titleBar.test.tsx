import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { libraryStore } from "../photos/libraryStore";
import { resetSettingsStoreForTests } from "../settings/appSettings";
import { debugModeStore } from "../settings/debugModeStore";
import { installFakeShell, memoryStorePlugin, removeFakeShell, routeCommands } from "../test/fakeShell";
import { AppShell } from "./AppShell";
import { clearHandlers, setHandlers } from "../kit/menuCommandHandlers";
import { pageStore, setActivePage } from "../kit/pageStore";

beforeEach(() => {
  clearHandlers();
  resetSettingsStoreForTests();
  setActivePage("home");
  libraryStore.setState({ activeAlbumId: null });
  debugModeStore.setState({ debugMode: false, hydrated: true });
});
afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
});

// Presses a key on a target and says whether the page's own handler saw it.
function press(target: Element, init: KeyboardEventInit): boolean {
  let seen = false;
  const pageHandler = () => (seen = true);
  document.addEventListener("keydown", pageHandler);
  act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));
  document.removeEventListener("keydown", pageHandler);
  return seen;
}

describe("window-wide keys", () => {
  it("switch photo modes only with an open project, before the page sees the key, and never while typing", () => {
    render(<AppShell />);
    const body = document.body;
    expect(press(body, { key: "g" })).toBe(true);
    expect(pageStore.getState().activePage).toBe("home");

    act(() => libraryStore.setState({ activeAlbumId: "7" }));
    expect(press(body, { key: "d" })).toBe(false);
    expect(pageStore.getState().activePage).toBe("album");
    expect(document.querySelector("main")?.getAttribute("data-page")).toBe("album");
    // Survey is not enabled: Alt+C is left to the page.
    expect(press(body, { key: "c", code: "KeyC", altKey: true })).toBe(true);

    const input = document.createElement("input");
    body.appendChild(input);
    act(() => setActivePage("home"));
    expect(press(input, { key: "g" })).toBe(true);
    expect(pageStore.getState().activePage).toBe("home");
    input.remove();
  });

  it("run the page's handlers only when registered, and leave other keys to the page", () => {
    render(<AppShell />);
    expect(press(document.body, { key: "a", ctrlKey: true })).toBe(true);
    const selectAll = vi.fn();
    const undo = vi.fn();
    act(() => setHandlers({ selectAll, undoSelection: undo }));
    expect(press(document.body, { key: "a", ctrlKey: true })).toBe(false);
    expect(press(document.body, { key: "z", metaKey: true })).toBe(false);
    expect(press(document.body, { key: "Z", ctrlKey: true, shiftKey: true })).toBe(true);
    expect([selectAll.mock.calls.length, undo.mock.calls.length]).toEqual([1, 1]);
    expect(press(document.body, { key: "x" })).toBe(true);
  });

  it("closes the open menu on Escape and still hands the key on", async () => {
    render(<AppShell />);
    await userEvent.click(screen.getByRole("button", { name: "Edit" }));
    expect(screen.getByRole("menu", { name: "Edit" })).toBeTruthy();
    expect(press(document.body, { key: "Escape" })).toBe(true);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("menus in the title bar", () => {
  it("opens a submenu on hover and closes it 180 ms after the pointer moves to a plain row", async () => {
    render(<AppShell />);
    await userEvent.click(screen.getByRole("button", { name: "Photo" }));
    vi.useFakeTimers();
    fireEvent.mouseEnter(screen.getByRole("menuitem", { name: /Set Flag/ }));
    const flags = screen.getByRole("menu", { name: "Set Flag" });
    expect((screen.getByRole("menuitemcheckbox", { name: /Pick/ }) as HTMLButtonElement).disabled).toBe(true);
    expect(flags.querySelector("[data-shortcut-inert]")?.textContent).toBe("U");
    fireEvent.mouseEnter(screen.getByRole("menuitem", { name: /Set Rating/ }));
    expect(screen.queryByRole("menu", { name: "Set Flag" })).toBeNull();
    expect(screen.getByRole("menu", { name: "Set Rating" })).toBeTruthy();
    fireEvent.mouseLeave(screen.getByRole("menu", { name: "Photo" }));
    act(() => vi.advanceTimersByTime(179));
    expect(screen.getByRole("menu", { name: "Set Rating" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("menu", { name: "Set Rating" })).toBeNull();
    expect(screen.getByRole("menu", { name: "Photo" })).toBeTruthy();
  });

  it("closes the open project on Home but keeps it for Upload", async () => {
    libraryStore.setState({ activeAlbumId: "3" });
    render(<AppShell />);
    await userEvent.click(screen.getByRole("button", { name: "File" }));
    await userEvent.click(screen.getByRole("menuitemcheckbox", { name: /Upload to Lumvane/ }));
    expect([pageStore.getState().activePage, libraryStore.getState().activeAlbumId]).toEqual(["upload", "3"]);
    await userEvent.click(screen.getByRole("button", { name: "File" }));
    await userEvent.click(screen.getByRole("menuitemcheckbox", { name: /Home/ }));
    expect([pageStore.getState().activePage, libraryStore.getState().activeAlbumId]).toEqual(["home", null]);
  });
});

describe("Preferences", () => {
  it("opens on Ctrl+, at General, remembers the section, and resets the mock-ups when opened again", async () => {
    const store = memoryStorePlugin();
    const shell = installFakeShell(routeCommands({ ...store.handlers, set_debug_log_emit: () => null }));
    render(<AppShell />);
    expect(press(document.body, { key: ",", ctrlKey: true })).toBe(false);
    const dialog = screen.getByRole("dialog", { name: "Preferences" });
    expect(dialog.querySelector('[aria-current="page"]')?.textContent).toBe("General");

    await userEvent.click(screen.getByRole("switch", { name: "Enable debug mode" }));
    // The frame's silent update check may run meanwhile on a slow machine.
    const calls = shell.calls.filter((c) => !c.command.startsWith("plugin:updater|"));
    expect(calls.at(-1)).toEqual({ command: "set_debug_log_emit", args: { enabled: true } });

    await userEvent.click(screen.getByRole("button", { name: "Import" }));
    const copyright = screen.getByLabelText("Copyright text") as HTMLInputElement;
    expect(copyright.disabled).toBe(true);
    await userEvent.click(screen.getByLabelText("Add copyright to imported images"));
    await userEvent.click(screen.getByRole("button", { name: "Color labels" }));
    await userEvent.click(screen.getByRole("button", { name: "Import" }));
    expect(copyright.disabled).toBe(false);

    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Edit" }));
    await userEvent.click(screen.getByRole("menuitem", { name: /Preferences\.\.\./ }));
    expect(screen.getByRole("dialog", { name: "Preferences" }).querySelector('[aria-current="page"]')?.textContent).toBe("Import");
    expect((screen.getByLabelText("Copyright text") as HTMLInputElement).disabled).toBe(true);
    // The debug console is now on the Help menu.
    await userEvent.click(screen.getByRole("button", { name: "Done" }));
    await userEvent.click(screen.getByRole("button", { name: "Help" }));
    await userEvent.click(screen.getByRole("menuitemcheckbox", { name: "Debug Console" }));
    expect(screen.getByRole("heading", { name: "Debug" })).toBeTruthy();
  });

  it("adds custom colour labels and closes on a press on the backdrop", async () => {
    render(<AppShell />);
    press(document.body, { key: "Comma", code: "Comma", ctrlKey: true });
    await userEvent.click(screen.getByRole("button", { name: "Color labels" }));
    await userEvent.click(screen.getByRole("button", { name: "+ Add color label" }));
    expect(screen.getByLabelText("Custom label name")).toBeTruthy();
    const backdrop = screen.getByRole("dialog", { name: "Preferences" }).parentElement!;
    fireEvent.mouseDown(backdrop);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
