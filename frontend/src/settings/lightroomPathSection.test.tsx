import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, memoryStorePlugin, removeFakeShell, routeCommands } from "../test/fakeShell";
import { resetSettingsStoreForTests } from "./appSettings";
import { LightroomPathSection } from "./LightroomPathSection";

beforeEach(() => resetSettingsStoreForTests());
afterEach(() => removeFakeShell());

// A back-end that recognises a chosen program under its own canonical path.
function windowsShell(chosen: string | null) {
  const store = memoryStorePlugin();
  const shell = installFakeShell(
    routeCommands({
      ...store.handlers,
      "plugin:dialog|open": () => chosen,
      detect_lightroom_classic_cmd: ({ request }) =>
        request.configuredPath?.endsWith("Lightroom.exe")
          ? { platformSupported: true, platformName: "windows", installed: true, executablePath: "C:\\Adobe\\Lightroom.exe" }
          : { platformSupported: true, platformName: "windows", installed: false, executablePath: null },
    }),
  );
  return { store, shell };
}

const stored = (store: ReturnType<typeof memoryStorePlugin>) => (store.files["settings.json"].appSettings as { lightroomClassicPath: string | null } | undefined)?.lightroomClassicPath;

describe("Lightroom Classic block", () => {
  it("stores the path the back-end recognised, not the chosen one, and Clear stores null", async () => {
    const { store, shell } = windowsShell("D:/Apps/LR/Lightroom.exe");
    render(<LightroomPathSection />);
    expect((await screen.findByTestId("lightroom-path")).textContent).toBe("Auto-detect");
    expect(screen.queryByRole("button", { name: "Clear" })).toBeNull();

    await userEvent.click(screen.getByRole("button", { name: "Browse…" }));
    await screen.findByText("C:\\Adobe\\Lightroom.exe");
    expect(stored(store)).toBe("C:\\Adobe\\Lightroom.exe");
    expect(shell.calls.find((c) => c.command === "plugin:dialog|open")?.args).toEqual({
      directory: false,
      multiple: false,
      title: "Choose Adobe Lightroom Classic",
      filters: [{ name: "Lightroom Classic", extensions: ["exe"] }],
    });

    await userEvent.click(screen.getByRole("button", { name: "Clear" }));
    await screen.findByText("Auto-detect");
    expect(stored(store)).toBeNull();
  });

  it("keeps the stored path when the back-end does not recognise the choice, or the user cancels", async () => {
    for (const chosen of ["C:/Tools/other.exe", null]) {
      resetSettingsStoreForTests();
      const { store } = windowsShell(chosen);
      const { unmount } = render(<LightroomPathSection />);
      await screen.findByText("Auto-detect");
      await userEvent.click(screen.getByRole("button", { name: "Browse…" }));
      await screen.findByText("Auto-detect");
      expect(stored(store)).toBeUndefined();
      unmount();
    }
  });

  it("on Linux shows the Linux text in place of the path row", async () => {
    installFakeShell(
      routeCommands({
        ...memoryStorePlugin().handlers,
        detect_lightroom_classic_cmd: () => ({ platformSupported: false, platformName: "linux", installed: false, executablePath: null }),
      }),
    );
    render(<LightroomPathSection />);
    await screen.findByText("Lightroom Classic is not available on Linux. Use Folder export, or export from a Windows or macOS machine.");
    expect(screen.queryByText("Path to Lightroom Classic")).toBeNull();
    expect(screen.queryByRole("button", { name: "Browse…" })).toBeNull();
  });
});
