import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, memoryStorePlugin, removeFakeShell, routeCommands } from "../test/fakeShell";
import { resetSettingsStoreForTests } from "./appSettings";
import { debugModeStore, hydrateDebugMode, setDebugMode } from "./debugModeStore";
import { IDLE_HQ_UPGRADE_KEY, resolveIdleHqUpgrade, syncIdleHqUpgrade } from "./idleHqUpgrade";
import { hydrateShortcutPreset, setPresetId, shortcutPresetStore } from "./shortcutPresetStore";

beforeEach(() => {
  resetSettingsStoreForTests();
  debugModeStore.setState({ debugMode: false, hydrated: false });
  shortcutPresetStore.setState({ presetId: "lightroom-classic", hydrated: false });
  window.localStorage.clear();
});
afterEach(() => removeFakeShell());

describe("debug mode", () => {
  it("hydrates once from the settings and tells the back-end when it is on", async () => {
    const store = memoryStorePlugin({ "settings.json": { appSettings: { debugMode: true } } });
    const shell = installFakeShell(routeCommands({ ...store.handlers, set_debug_log_emit: () => null }));
    await hydrateDebugMode();
    await hydrateDebugMode();
    expect(debugModeStore.getState()).toEqual({ debugMode: true, hydrated: true });
    expect(shell.calls.filter((c) => c.command === "set_debug_log_emit")).toEqual([
      { command: "set_debug_log_emit", args: { enabled: true } },
    ]);
  });

  it("keeps a change at once, stores it and sends it even when the back-end refuses", async () => {
    const store = memoryStorePlugin();
    const shell = installFakeShell(routeCommands({ ...store.handlers, set_debug_log_emit: () => Promise.reject("no") }));
    const done = setDebugMode(true);
    expect(debugModeStore.getState().debugMode).toBe(true);
    await done;
    expect(store.files["settings.json"].appSettings).toMatchObject({ debugMode: true });
    expect(shell.calls.at(-1)).toEqual({ command: "set_debug_log_emit", args: { enabled: true } });
  });
});

describe("shortcut preset store", () => {
  it("hydrates from the settings and writes a new choice", async () => {
    const store = memoryStorePlugin({ "settings.json": { appSettings: { shortcutPresetId: "photo-mechanic" } } });
    installFakeShell(routeCommands(store.handlers));
    await hydrateShortcutPreset();
    expect(shortcutPresetStore.getState()).toEqual({ presetId: "photo-mechanic", hydrated: true });
    await setPresetId("lightroom-classic");
    expect(store.files["settings.json"].appSettings).toMatchObject({ shortcutPresetId: "lightroom-classic" });
  });
});

describe("idle high-quality upgrade", () => {
  it("follows the override, else the back-end's switch, and tells the back-end", async () => {
    let backend = true;
    const shell = installFakeShell(
      routeCommands({ get_idle_hq_upgrade_cmd: () => backend, set_idle_hq_upgrade_cmd: ({ enabled }) => ((backend = enabled), null) }),
    );
    window.localStorage.setItem(IDLE_HQ_UPGRADE_KEY, "0");
    await syncIdleHqUpgrade();
    expect(backend).toBe(false);
    window.localStorage.setItem(IDLE_HQ_UPGRADE_KEY, "1");
    expect(await resolveIdleHqUpgrade()).toBe(true);
    window.localStorage.setItem(IDLE_HQ_UPGRADE_KEY, "yes");
    expect(await resolveIdleHqUpgrade()).toBe(false);
    expect(shell.calls.map((c) => c.command)).toEqual(["set_idle_hq_upgrade_cmd", "get_idle_hq_upgrade_cmd"]);
  });

  it("is off and sends nothing outside the shell", async () => {
    expect(await resolveIdleHqUpgrade()).toBe(false);
    await expect(syncIdleHqUpgrade()).resolves.toBeUndefined();
  });
});
