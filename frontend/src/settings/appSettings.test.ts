import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, memoryStorePlugin, removeFakeShell, routeCommands } from "../test/fakeShell";
import { defaultSettings, getSettings, resetSettingsStoreForTests, updateSettings, validateSettings } from "./appSettings";

beforeEach(() => resetSettingsStoreForTests());
afterEach(() => removeFakeShell());

describe("reading the settings record", () => {
  it("accepts each field as stored and falls back field by field", () => {
    const cases: Array<[string, unknown, Partial<ReturnType<typeof defaultSettings>>]> = [
      ["unknown preset, slider 12.4, debug as text", { shortcutPresetId: "gimp", directUploadQualitySlider: 12.4, debugMode: "yes" }, { shortcutPresetId: "lightroom-classic", directUploadQualitySlider: 9, debugMode: false }],
      ["slider 2.5 rounds up", { directUploadQualitySlider: 2.5 }, { directUploadQualitySlider: 3 }],
      ["slider not a number", { directUploadQualitySlider: "8" }, { directUploadQualitySlider: 7 }],
      ["slider not finite", { directUploadQualitySlider: Infinity }, { directUploadQualitySlider: 7 }],
      ["known preset and a path", { shortcutPresetId: "photo-mechanic", lightroomClassicPath: "/opt/lr" }, { shortcutPresetId: "photo-mechanic", lightroomClassicPath: "/opt/lr" }],
      ["path of another type", { lightroomClassicPath: 3 }, { lightroomClassicPath: null }],
    ];
    for (const [name, stored, want] of cases) {
      expect(validateSettings(stored), name).toEqual({ ...defaultSettings(), ...want });
    }
    expect(validateSettings("settings")).toEqual(defaultSettings());
    expect(validateSettings([1])).toEqual(defaultSettings());
    expect(Object.keys(validateSettings({ extra: 1 }))).not.toContain("extra");
  });

  it("gives the defaults outside the shell and when the store fails", async () => {
    expect(await getSettings()).toEqual(defaultSettings());
    installFakeShell(routeCommands({ "plugin:store|load": () => Promise.reject("disk full") }));
    expect(await getSettings()).toEqual(defaultSettings());
  });
});

describe("updating the settings record", () => {
  it("merges a patch, writes the whole record and drops unknown keys", async () => {
    const store = memoryStorePlugin({ "settings.json": { appSettings: { lightroomClassicPath: "/opt/lr", debugMode: true, old: 1 } } });
    const shell = installFakeShell(routeCommands(store.handlers));

    expect(await updateSettings({ lightroomClassicPath: null })).toMatchObject({ lightroomClassicPath: null, debugMode: true });
    expect(await updateSettings({})).toEqual({ ...defaultSettings(), debugMode: true });
    expect(await updateSettings({ shortcutPresetId: "nope", agentEnabled: "on", directUploadQualitySlider: 4.4 })).toEqual({
      ...defaultSettings(),
      debugMode: true,
      directUploadQualitySlider: 4,
    });
    expect(store.files["settings.json"].appSettings).toEqual({ ...defaultSettings(), debugMode: true, directUploadQualitySlider: 4 });
    expect(shell.calls.filter((c) => c.command === "plugin:store|load")).toEqual([
      { command: "plugin:store|load", args: { path: "settings.json", options: { autoSave: true } } },
    ]);
  });

  it("keeps both of two quick changes to different fields", async () => {
    const store = memoryStorePlugin();
    installFakeShell(routeCommands(store.handlers));
    await Promise.all([updateSettings({ debugMode: true }), updateSettings({ agentEnabled: true })]);
    expect(await getSettings()).toMatchObject({ debugMode: true, agentEnabled: true });
  });

  it("gives the merged record also when the write fails", async () => {
    const store = memoryStorePlugin();
    installFakeShell(routeCommands({ ...store.handlers, "plugin:store|set": () => Promise.reject("read-only") }));
    expect(await updateSettings({ agentEnabled: true })).toMatchObject({ agentEnabled: true });
    expect(await getSettings()).toMatchObject({ agentEnabled: false });
  });

  it("writes nothing after a failed read, so a passing fault never erases the stored record", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const stored = { ...defaultSettings(), debugMode: true, lightroomClassicPath: "/opt/lr" };
    const store = memoryStorePlugin({ "settings.json": { appSettings: stored } });
    let readFails = true;
    const shell = installFakeShell(
      routeCommands({
        ...store.handlers,
        "plugin:store|get": (args: { rid: number; key: string }) =>
          readFails ? Promise.reject("resource busy") : store.handlers["plugin:store|get"](args),
      }),
    );
    expect(await updateSettings({ agentEnabled: true })).toMatchObject({ agentEnabled: true, debugMode: false });
    expect(shell.calls.some((c) => c.command === "plugin:store|set")).toBe(false);
    expect(store.files["settings.json"].appSettings).toEqual(stored);
    expect(warn).toHaveBeenCalledWith("settings change not saved, the settings could not be read: resource busy");

    readFails = false;
    await updateSettings({ agentEnabled: true });
    expect(store.files["settings.json"].appSettings).toEqual({ ...stored, agentEnabled: true });
    warn.mockRestore();
  });
});
