import { describe, expect, it, vi } from "vitest";
import { menuCommandHandlers } from "../kit/menuCommandHandlers";
import { handleWindowKey, type WindowKeyContext } from "./windowKeys";

function context(patch: Partial<WindowKeyContext> = {}): WindowKeyContext {
  return {
    projectOpen: true,
    surveyEnabled: true,
    handlers: menuCommandHandlers.getState(),
    exportApi: null,
    closeMenu: vi.fn(),
    requestPhotoMode: vi.fn(),
    openPreferences: vi.fn(),
    openHelp: vi.fn(),
    closeWindow: vi.fn(),
    ...patch,
  };
}

function press(ctx: WindowKeyContext, init: KeyboardEventInit): boolean {
  const event = new KeyboardEvent("keydown", { cancelable: true, ...init });
  handleWindowKey(event, ctx);
  return event.defaultPrevented;
}

describe("window key handler", () => {
  it("opens the export dialog on Shift+E only while export is possible", () => {
    const cases = [
      { name: "ready", api: { enabled: true, exporting: false }, opens: true },
      { name: "exporting", api: { enabled: true, exporting: true }, opens: false },
      { name: "disabled", api: { enabled: false, exporting: false }, opens: false },
    ];
    for (const c of cases) {
      const open = vi.fn();
      const ctx = context({ exportApi: { ...c.api, open } });
      expect(press(ctx, { key: "E", shiftKey: true }), c.name).toBe(c.opens);
      expect(open.mock.calls.length, c.name).toBe(c.opens ? 1 : 0);
      expect(press(ctx, { key: "e", shiftKey: true, ctrlKey: true }), c.name).toBe(false);
    }
  });

  it("maps the photo-mode, Preferences, help and exit keys, and closes the menu for the first two", () => {
    const ctx = context();
    expect(press(ctx, { key: "c", code: "KeyC", altKey: true })).toBe(true);
    expect(press(ctx, { key: "ç", code: "KeyC", altKey: true })).toBe(true);
    expect(ctx.requestPhotoMode).toHaveBeenCalledWith("survey");
    expect(press(ctx, { key: "c", altKey: true, shiftKey: true })).toBe(false);
    expect(press(ctx, { key: "<", code: "Comma", ctrlKey: true })).toBe(true);
    expect(ctx.openPreferences).toHaveBeenCalledTimes(1);
    expect(ctx.closeMenu).toHaveBeenCalledTimes(3);
    expect(press(ctx, { key: "F1" })).toBe(true);
    expect(ctx.openHelp).toHaveBeenCalled();
    expect(press(ctx, { key: "Q", ctrlKey: true })).toBe(true);
    expect(ctx.closeWindow).toHaveBeenCalled();
    // A press a handler before this one consumed is left alone.
    const handled = new KeyboardEvent("keydown", { key: "g", cancelable: true });
    handled.preventDefault();
    handleWindowKey(handled, ctx);
    expect(ctx.requestPhotoMode).toHaveBeenCalledTimes(2);
  });
});
