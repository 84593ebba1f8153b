import { beforeEach, describe, expect, it, vi } from "vitest";
import { clearHandlers, menuCommandHandlers, setHandlers, setUndoRedoFlags } from "../kit/menuCommandHandlers";
import { buildMenus, navigateTo, stepFlag, submenuPlacement, topLevelPanelPlacement, type MenuContext, type MenuItem } from "./menus";
import { requestToggle, zoomToggleStore } from "../kit/zoomToggleStore";
import type { CullFooterApi } from "../kit/WorkspaceChrome";

const win = { width: 800, height: 600 };

describe("menu panel placement", () => {
  it("keeps a top-level panel 8 px inside the window and no higher than the room below", () => {
    const cases = [
      { name: "room enough", title: { left: 40, bottom: 30 }, width: 220, want: { left: 40, top: 31, maxHeight: 561 } },
      { name: "near the right edge", title: { left: 700, bottom: 30 }, width: 220, want: { left: 572, top: 31, maxHeight: 561 } },
      { name: "wider than the window", title: { left: 100, bottom: 30 }, width: 900, want: { left: 8, top: 31, maxHeight: 561 } },
    ];
    for (const c of cases) {
      expect(topLevelPanelPlacement(c.title, { width: c.width, height: 100 }, win), c.name).toEqual(c.want);
    }
    expect(topLevelPanelPlacement({ left: 0, bottom: 30 }, { width: 220, height: 300 }, { width: 800, height: 100 }).maxHeight).toBe(120);
  });

  it("opens a submenu beside its row, upwards when it does not fit below and there is more room above", () => {
    const cases = [
      { name: "fits below", row: { right: 300, top: 100, bottom: 124 }, height: 200, want: { left: 296, top: 100, maxHeight: 492 } },
      // 150 px of room below, 492 above: the panel ends level with the row's bottom.
      { name: "near the bottom", row: { right: 300, top: 442, bottom: 466 }, height: 300, want: { left: 296, top: 166, maxHeight: 300 } },
      // Higher than the room above too: it starts at the top margin and scrolls.
      { name: "taller than both", row: { right: 300, top: 442, bottom: 466 }, height: 900, want: { left: 296, top: 8, maxHeight: 584 } },
      // More room below than above: it stays level with the row and scrolls.
      { name: "short window", row: { right: 300, top: 40, bottom: 64 }, height: 900, want: { left: 296, top: 40, maxHeight: 552 } },
      { name: "at the right edge", row: { right: 780, top: 100, bottom: 124 }, height: 100, want: { left: 572, top: 100, maxHeight: 492 } },
    ];
    for (const c of cases) {
      expect(submenuPlacement(c.row, { width: 220, height: c.height }, win), c.name).toEqual(c.want);
    }
  });
});

describe("flag steps", () => {
  it("moves through unflagged, picked and rejected with wrap-around", () => {
    const cases: Array<[string, 1 | -1, string]> = [
      ["unflagged", 1, "picked"],
      ["picked", 1, "rejected"],
      ["rejected", 1, "unflagged"],
      ["unflagged", -1, "rejected"],
      ["picked", -1, "unflagged"],
      ["flag_rejected", 1, "unflagged"],
    ];
    for (const [from, step, to] of cases) expect(stepFlag(from, step), `${from} ${step}`).toBe(to);
  });
});

function context(patch: Partial<MenuContext> = {}): MenuContext {
  return {
    activePage: "home",
    projectOpen: false,
    photoMode: "grid",
    surveyEnabled: false,
    exportApi: null,
    cullFooterApi: null,
    showFileNameInGrid: true,
    showFileExtInGrid: false,
    handlers: menuCommandHandlers.getState(),
    debugMode: false,
    navigate: vi.fn(),
    requestPhotoMode: vi.fn(),
    toggleShowFileNameInGrid: vi.fn(),
    toggleShowFileExtInGrid: vi.fn(),
    requestZoomToggle: vi.fn(),
    openPreferences: vi.fn(),
    closeWindow: vi.fn(),
    signOut: vi.fn(),
    openFeedback: vi.fn(),
    openCheckForUpdates: null,
    ...patch,
  };
}

type Item = Extract<MenuItem, { kind: "item" }>;

function item(ctx: MenuContext, ...path: string[]): Item {
  let items: MenuItem[] = buildMenus(ctx).flatMap((m) => m.items);
  let found: Item | undefined;
  for (const id of path) {
    found = items.find((i): i is Item => i.kind === "item" && i.id === id);
    items = found?.submenu ?? [];
  }
  if (!found) throw new Error(`no item ${path.join(" > ")}`);
  return found;
}

function cullApi(flag: string | null, color: string | null = null): CullFooterApi {
  return { rating: () => 3, flag: () => flag, colorLabel: () => color, setRating: vi.fn(), setFlag: vi.fn(), setColorLabel: vi.fn() };
}

describe("menus", () => {
  beforeEach(() => clearHandlers());

  it("lists the five menus in order, with Debug Console only in debug mode", () => {
    expect(buildMenus(context()).map((m) => m.title)).toEqual(["File", "Edit", "Photo", "View", "Help"]);
    expect(() => item(context(), "debug-console")).toThrow();
    const debugCtx = context({ debugMode: true });
    item(debugCtx, "debug-console").action?.();
    expect(debugCtx.navigate).toHaveBeenCalledWith("debug");
  });

  it("disables the photo modes and zoom without an open project, and checks the current mode", () => {
    const closed = context();
    for (const id of ["view-photo-grid", "view-compare", "view-detail", "view-toggle-zoom"]) expect(item(closed, id).disabled, id).toBe(true);
    const open = context({ projectOpen: true, photoMode: "loupe" });
    expect(item(open, "view-detail")).toMatchObject({ disabled: false, checked: true });
    expect(item(open, "view-compare").disabled).toBe(true);
    expect(item(open, "view-toggle-zoom").disabled).toBe(false);
    expect(item({ ...open, surveyEnabled: true }, "view-compare").disabled).toBe(false);
    expect(item(open, "view-show-ext").checked).toBe(false);
  });

  it("steps the flag through the culling workspace, and is inert without a cull or a current flag", () => {
    const rejected = cullApi("rejected");
    item(context({ projectOpen: true, cullFooterApi: rejected }), "set-flag", "flag-increase").action?.();
    expect(rejected.setFlag).toHaveBeenCalledWith("unflagged");
    const unflagged = cullApi("unflagged", "review");
    const ctx = context({ projectOpen: true, cullFooterApi: unflagged });
    item(ctx, "set-flag", "flag-decrease").action?.();
    expect(unflagged.setFlag).toHaveBeenCalledWith("rejected");
    expect(item(ctx, "set-rating", "rate-3").checked).toBe(true);
    expect(item(ctx, "set-color", "color-yellow").checked).toBe(true);
    item(ctx, "set-color", "color-none").action?.();
    expect(unflagged.setColorLabel).toHaveBeenCalledWith(null);

    expect(item(context({ projectOpen: true, cullFooterApi: cullApi(null) }), "set-flag", "flag-increase").disabled).toBe(true);
    // A workspace that went with its project leaves nothing live.
    const noProject = context({ cullFooterApi: cullApi("picked") });
    for (const path of [["set-rating", "rate-0"], ["set-flag", "flag-pick"], ["set-color", "color-none"]]) {
      expect(item(noProject, ...path).disabled, path.join(">")).toBe(true);
    }
    expect(item(noProject, "set-flag").disabled).toBeUndefined();
  });

  it("marks the shortcut texts no key acts on as inert, and the ones the window acts on as live", () => {
    const ctx = context();
    expect(item(ctx, "set-rating", "rate-5")).toMatchObject({ shortcut: "5", shortcutInert: true });
    expect(item(ctx, "set-flag", "flag-pick")).toMatchObject({ shortcut: "Z", shortcutInert: true });
    expect(item(ctx, "set-color", "color-red")).toMatchObject({ shortcut: "6", shortcutInert: true, swatch: "#8D3F3F" });
    for (const id of ["help", "preferences", "select-all", "view-photo-grid", "export"]) expect(item(ctx, id).shortcutInert, id).toBeUndefined();
  });

  it("enables the Edit items from the page's handlers and flags", () => {
    const undo = vi.fn();
    expect(item(context(), "undo").disabled).toBe(true);
    setHandlers({ undoSelection: undo, selectAll: vi.fn() });
    expect(item(context({ handlers: menuCommandHandlers.getState() }), "undo").disabled).toBe(true);
    setUndoRedoFlags(true, true);
    const ctx = context({ handlers: menuCommandHandlers.getState() });
    expect([item(ctx, "undo").disabled, item(ctx, "redo").disabled, item(ctx, "select-all").disabled]).toEqual([false, true, false]);
    item(ctx, "undo").action?.();
    expect(undo).toHaveBeenCalled();
    clearHandlers(["selectAll"]);
    expect(menuCommandHandlers.getState()).toMatchObject({ selectAll: null, canUndo: true });
    expect(menuCommandHandlers.getState().undoSelection).toBe(undo);
    clearHandlers();
    expect(menuCommandHandlers.getState()).toMatchObject({ undoSelection: null, canUndo: false, canRedo: false });
  });

  it("closes an open project when leaving for any page but the album or the upload page", () => {
    for (const [page, closes] of [["home", true], ["help", true], ["upload", false], ["album", false]] as const) {
      const close = vi.fn();
      const setPage = vi.fn();
      navigateTo(page, true, close, setPage);
      expect(close.mock.calls.length, page).toBe(closes ? 1 : 0);
      expect(setPage).toHaveBeenCalledWith(page);
    }
  });

  it("counts zoom toggle requests", () => {
    const before = zoomToggleStore.getState().toggleEpoch;
    requestToggle();
    expect(zoomToggleStore.getState().toggleEpoch).toBe(before + 1);
  });
});
