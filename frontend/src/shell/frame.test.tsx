import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { authStore, resetAuthStoreForTests } from "../auth/authStore";
import { installFakeShell, removeFakeShell, routeCommands } from "../test/fakeShell";
import { AlbumPhotoViewModeProvider, gridColumnsFor, useAlbumPhotoViewMode } from "../kit/AlbumPhotoViewMode";
import { AppShell } from "./AppShell";
import { AuthGate, UNFINISHED_SIGN_IN_HINT_AFTER_MS } from "./AuthGate";
import { pageStore, setActivePage } from "../kit/pageStore";
import { useWorkspaceChrome } from "../kit/WorkspaceChrome";

beforeEach(() => {
  resetAuthStoreForTests();
  setActivePage("home");
});
afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
});

describe("photo view mode", () => {
  const wrapper = ({ children }: { children: ReactNode }) => <AlbumPhotoViewModeProvider>{children}</AlbumPhotoViewModeProvider>;

  it("derives the grid columns from the thumbnail size", () => {
    expect([0, 56, 100].map(gridColumnsFor)).toEqual([12, 7, 3]);
    const { result } = renderHook(() => useAlbumPhotoViewMode(), { wrapper });
    expect(result.current.gridColumns).toBe(7);
    act(() => result.current.setThumbnailSize(140));
    expect(result.current).toMatchObject({ thumbnailSize: 100, gridColumns: 3 });
  });

  it("ignores survey until enabled, and hands requests to a registered handler", () => {
    const { result } = renderHook(() => useAlbumPhotoViewMode(), { wrapper });
    act(() => result.current.setMode("survey"));
    expect(result.current.mode).toBe("grid");
    const handler = vi.fn();
    act(() => result.current.setModeRequestHandler(handler));
    act(() => result.current.requestMode("loupe"));
    expect(handler).toHaveBeenCalledWith("loupe");
    expect(result.current.mode).toBe("grid");
  });

  it("fails outside its provider, as the workspace chrome does", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useAlbumPhotoViewMode())).toThrow("useAlbumPhotoViewMode must be used within AlbumPhotoViewModeProvider");
    expect(() => renderHook(() => useWorkspaceChrome())).toThrow("useWorkspaceChrome requires WorkspaceChromeProvider");
  });
});

describe("signed-in frame", () => {
  it("turns the debug page back into the projects page and shows the chosen page", async () => {
    setActivePage("debug");
    render(<AppShell />);
    expect(pageStore.getState().activePage).toBe("home");
    await userEvent.click(screen.getByRole("button", { name: "Help" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "About Lumvane AI..." }));
    expect(screen.getByRole("heading", { name: "About" })).toBeTruthy();
    expect(screen.getByText("This section will be available in a later pass.")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "File" }));
    expect((screen.getByRole("menuitem", { name: /Export\.\.\./ }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("closes an open menu on Escape or a press outside it", async () => {
    render(<AppShell />);
    await userEvent.click(screen.getByRole("button", { name: "File" }));
    expect(screen.getByRole("menu", { name: "File" })).toBeTruthy();
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Help" }));
    await userEvent.click(screen.getByRole("main"));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("sends feedback to the support address without dragging the window, and minimises it through the shell", async () => {
    const shell = installFakeShell(async () => null);
    render(<AppShell />);
    await userEvent.click(screen.getByRole("button", { name: "Help" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Provide Feedback..." }));
    await userEvent.click(screen.getByRole("button", { name: "Minimize" }));
    // The frame also loads the projects and listens to imports; only these two calls matter here.
    const windowCalls = shell.calls.filter((c) => /^plugin:(opener|window)\|/.test(c.command));
    expect(windowCalls).toEqual([
      { command: "plugin:opener|open_url", args: { url: "mailto:support@lumvane.ai?subject=Lumvane%20AI%20Feedback" } },
      { command: "plugin:window|minimize", args: { label: "main" } },
    ]);
  });

  it("saves profile edits only when they differ, and logs out to the projects page", async () => {
    installFakeShell(routeCommands({ auth_logout: () => null, "plugin:session-tokens|clear": () => null }));
    authStore.setState({ isAuthenticated: true, hydrated: true, userName: "Ana", email: "ana@studio.test", studioName: "" });
    setActivePage("profile");
    render(<AppShell />);
    const save = screen.getByRole("button", { name: "Save Changes" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    await userEvent.type(screen.getByLabelText("Studio name"), " North ");
    await userEvent.click(save);
    expect(authStore.getState().studioName).toBe("North");
    expect(screen.getByRole("status").textContent).toBe("Changes saved");
    expect(save.disabled).toBe(true);
    await userEvent.click(screen.getByRole("button", { name: "Log Out" }));
    expect(pageStore.getState().activePage).toBe("home");
    await vi.waitFor(() => expect(authStore.getState().isAuthenticated).toBe(false));
  });
});

describe("sign-in gate", () => {
  it("shows Loading… until the restore ends, then the sign-in card", async () => {
    let answer!: (record: null) => void;
    installFakeShell(
      routeCommands({
        "plugin:session-tokens|read": () => new Promise((resolve) => (answer = resolve)),
        "plugin:event|listen": () => 1,
      }),
    );
    await act(async () => void render(<AuthGate />));
    expect(screen.getByText("Loading…")).toBeTruthy();
    await act(async () => answer(null));
    expect(screen.getByRole("dialog", { name: "Welcome to Lumvane!" })).toBeTruthy();
  });

  it("carries the window bar while loading and behind the sign-in card: it moves, maximises and closes the window", async () => {
    let answer!: (record: null) => void;
    const shell = installFakeShell(
      routeCommands({
        "plugin:session-tokens|read": () => new Promise((resolve) => (answer = resolve)),
        "plugin:event|listen": () => 1,
        "plugin:window|start_dragging": () => null,
        "plugin:window|internal_toggle_maximize": () => null,
        "plugin:window|close": () => null,
      }),
    );
    await act(async () => void render(<AuthGate />));
    expect(screen.getByTestId("window-bar")).toBeTruthy();
    await act(async () => answer(null));
    const bar = screen.getByTestId("window-bar");
    expect(screen.getByRole("dialog", { name: "Welcome to Lumvane!" })).toBeTruthy();
    fireEvent.mouseDown(bar, { button: 0, detail: 1 });
    fireEvent.mouseDown(bar, { button: 0, detail: 2 });
    fireEvent.mouseDown(screen.getByRole("button", { name: "Minimize" }), { button: 0, detail: 1 });
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(shell.calls.filter((c) => c.command.startsWith("plugin:window|")).map((c) => c.command)).toEqual([
      "plugin:window|start_dragging",
      "plugin:window|internal_toggle_maximize",
      "plugin:window|close",
    ]);
  });

  it("offers the unfinished sign-in hint only after 10 s of a browser sign-in, when the window comes back", async () => {
    const shell = installFakeShell(
      routeCommands({
        "plugin:session-tokens|read": () => null,
        "plugin:event|listen": ({ event }) => (event === "window://focus" ? 1 : 2),
        auth_cancel_oauth: () => null,
      }),
    );
    await act(async () => void render(<AuthGate />));
    const focus = (focused: boolean) => shell.emit(focused ? "window://focus" : "window://blur", focused);
    const startedAt = Date.now();
    act(() => authStore.setState({ isSigningIn: true, signingInProvider: "google", signingInStartedAt: startedAt - 5_000 }));
    act(() => focus(true));
    expect(screen.queryByText(/Didn’t finish signing in\?/)).toBeNull();

    act(() => authStore.setState({ signingInStartedAt: startedAt - UNFINISHED_SIGN_IN_HINT_AFTER_MS - 1 }));
    act(() => focus(false));
    expect(screen.queryByText(/Didn’t finish signing in\?/)).toBeNull();
    act(() => focus(true));
    expect(screen.getByText(/Didn’t finish signing in\?/)).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Cancel and try again" }));
    expect(screen.queryByText(/Didn’t finish signing in\?/)).toBeNull();
    expect(shell.calls.map((c) => c.command)).toContain("auth_cancel_oauth");
  });
});
