// The title bar's menus as data: each item's label, shortcut text, state and
// action, built from the current state whenever the bar renders; and where a
// menu panel goes on the screen.
import type { PhotoViewMode } from "../kit/AlbumPhotoViewMode";
import { canRedoSelection, canUndoSelection, type MenuCommandHandlersState } from "../kit/menuCommandHandlers";
import type { PageId } from "../kit/pageStore";
import { strings } from "../kit/strings";
import type { CullFooterApi, ExportApi } from "../kit/WorkspaceChrome";

export type MenuItem =
  | { kind: "separator" }
  | {
      kind: "item";
      id: string;
      label: string;
      // Display only; inert when no key handler of this build acts on it yet.
      shortcut?: string;
      shortcutInert?: boolean;
      disabled?: boolean;
      checked?: boolean;
      swatch?: string;
      submenu?: MenuItem[];
      action?: () => void;
    };

export interface Menu {
  title: string;
  items: MenuItem[];
}

export interface MenuContext {
  activePage: PageId;
  projectOpen: boolean;
  photoMode: PhotoViewMode;
  surveyEnabled: boolean;
  exportApi: ExportApi | null;
  cullFooterApi: CullFooterApi | null;
  showFileNameInGrid: boolean;
  showFileExtInGrid: boolean;
  handlers: MenuCommandHandlersState;
  debugMode: boolean;
  navigate(page: PageId): void;
  requestPhotoMode(mode: PhotoViewMode): void;
  toggleShowFileNameInGrid(): void;
  toggleShowFileExtInGrid(): void;
  requestZoomToggle(): void;
  openPreferences(): void;
  closeWindow(): void;
  signOut(): void;
  openFeedback(): void;
  // Absent until the update check has a view.
  openCheckForUpdates: (() => void) | null;
}

const separator: MenuItem = { kind: "separator" };

export const canExport = (api: ExportApi | null): api is ExportApi => api !== null && api.enabled && !api.exporting;

// Leaving for any page but the album or the upload page closes the open project first.
export function navigateTo(page: PageId, projectOpen: boolean, closeProject: () => void, setPage: (page: PageId) => void): void {
  if (page !== "album" && page !== "upload" && projectOpen) closeProject();
  setPage(page);
}

const FLAG_CYCLE = ["unflagged", "picked", "rejected"] as const;

// One step forwards or backwards through unflagged, picked, rejected, wrapping around.
export function stepFlag(flag: string, step: 1 | -1): string {
  const normal = flag === "flag_rejected" ? "rejected" : flag;
  const at = Math.max(0, FLAG_CYCLE.indexOf(normal as (typeof FLAG_CYCLE)[number]));
  return FLAG_CYCLE[(at + step + FLAG_CYCLE.length) % FLAG_CYCLE.length];
}

export const COLOR_LABELS = [
  { id: "color-green", label: strings.menus.colorAccepted, shortcut: "8", swatch: "#4E7650", value: "selected" },
  { id: "color-yellow", label: strings.menus.colorReview, shortcut: "7", swatch: "#AAA800", value: "review" },
  { id: "color-red", label: strings.menus.colorRejected, shortcut: "6", swatch: "#8D3F3F", value: "rejected" },
] as const;

// The rating, flag and colour keys are the culling views' own (their presets);
// the window-wide handler does not act on them.
function photoMenu(cull: CullFooterApi | null): Menu {
  const m = strings.menus;
  const rating = cull?.rating() ?? null;
  const flag = cull?.flag() ?? null;
  const color = cull?.colorLabel() ?? null;
  const off = cull === null;
  const ratings: MenuItem[] = [0, 1, 2, 3, 4, 5].map((n) => ({
    kind: "item",
    id: `rate-${n}`,
    label: m.stars(n),
    shortcut: String(n),
    shortcutInert: true,
    checked: rating === n,
    disabled: off,
    action: () => cull?.setRating(n),
  }));
  const flagItem = (id: string, label: string, shortcut: string, value: string): MenuItem => ({
    kind: "item",
    id,
    label,
    shortcut,
    shortcutInert: true,
    checked: flag === value,
    disabled: off,
    action: () => cull?.setFlag(value),
  });
  const stepItem = (id: string, label: string, shortcut: string, step: 1 | -1): MenuItem => ({
    kind: "item",
    id,
    label,
    shortcut,
    shortcutInert: true,
    disabled: off || flag === null,
    action: () => {
      if (cull && flag !== null) cull.setFlag(stepFlag(flag, step));
    },
  });
  return {
    title: m.photo,
    items: [
      { kind: "item", id: "set-rating", label: m.setRating, submenu: ratings },
      {
        kind: "item",
        id: "set-flag",
        label: m.setFlag,
        submenu: [
          flagItem("flag-unflagged", m.unflagged, "U", "unflagged"),
          flagItem("flag-pick", m.pick, "Z", "picked"),
          flagItem("flag-reject", m.reject, "X", "rejected"),
          separator,
          stepItem("flag-increase", m.increaseFlag, "Ctrl+Up", 1),
          stepItem("flag-decrease", m.decreaseFlag, "Ctrl+Down", -1),
        ],
      },
      {
        kind: "item",
        id: "set-color",
        label: m.setColor,
        submenu: [
          ...COLOR_LABELS.map<MenuItem>((c) => ({
            kind: "item",
            id: c.id,
            label: c.label,
            shortcut: c.shortcut,
            shortcutInert: true,
            swatch: c.swatch,
            checked: color === c.value,
            disabled: off,
            action: () => cull?.setColorLabel(c.value),
          })),
          separator,
          { kind: "item", id: "color-none", label: m.colorNone, disabled: off, action: () => cull?.setColorLabel(null) },
        ],
      },
    ],
  };
}

export function buildMenus(ctx: MenuContext): Menu[] {
  const m = strings.menus;
  const h = ctx.handlers;
  const exportApi = ctx.exportApi;
  const cull = ctx.projectOpen ? ctx.cullFooterApi : null;
  const run = (handler: (() => void) | null) => () => handler?.();
  const photoModeItem = (id: string, label: string, shortcut: string, mode: PhotoViewMode, disabled: boolean): MenuItem => ({
    kind: "item",
    id,
    label,
    shortcut,
    disabled,
    checked: ctx.photoMode === mode,
    action: () => ctx.requestPhotoMode(mode),
  });
  const helpItems: MenuItem[] = [
    { kind: "item", id: "help", label: m.lumvaneHelp, shortcut: "F1", action: () => ctx.navigate("help") },
    { kind: "item", id: "getting-started", label: m.gettingStarted, action: () => ctx.navigate("help") },
    separator,
    { kind: "item", id: "account", label: m.manageAccount, action: () => ctx.navigate("profile") },
    { kind: "item", id: "sign-out", label: m.signOut, action: ctx.signOut },
    separator,
    { kind: "item", id: "feedback", label: m.feedback, action: ctx.openFeedback },
    separator,
    {
      kind: "item",
      id: "check-updates",
      label: m.checkUpdates,
      disabled: ctx.openCheckForUpdates === null,
      action: () => ctx.openCheckForUpdates?.(),
    },
    { kind: "item", id: "about", label: m.about, action: () => ctx.navigate("about") },
  ];
  if (ctx.debugMode) {
    helpItems.push(separator, {
      kind: "item",
      id: "debug-console",
      label: m.debugConsole,
      checked: ctx.activePage === "debug",
      action: () => ctx.navigate("debug"),
    });
  }
  return [
    {
      title: m.file,
      items: [
        { kind: "item", id: "home", label: m.home, checked: ctx.activePage === "home", action: () => ctx.navigate("home") },
        { kind: "item", id: "export", label: m.export, shortcut: "Shift+E", disabled: !canExport(exportApi), action: () => exportApi?.open() },
        separator,
        { kind: "item", id: "upload", label: m.upload, checked: ctx.activePage === "upload", action: () => ctx.navigate("upload") },
        separator,
        { kind: "item", id: "exit", label: m.exit, shortcut: "Ctrl+Q", action: ctx.closeWindow },
      ],
    },
    {
      title: m.edit,
      items: [
        { kind: "item", id: "undo", label: m.undo, shortcut: "Ctrl+Z", disabled: !canUndoSelection(h), action: run(h.undoSelection) },
        { kind: "item", id: "redo", label: m.redo, shortcut: "Ctrl+Y", disabled: !canRedoSelection(h), action: run(h.redoSelection) },
        separator,
        { kind: "item", id: "select-all", label: m.selectAll, shortcut: "Ctrl+A", disabled: !h.selectAll, action: run(h.selectAll) },
        { kind: "item", id: "select-none", label: m.selectNone, shortcut: "Ctrl+D", disabled: !h.selectNone, action: run(h.selectNone) },
        separator,
        { kind: "item", id: "next-photo", label: m.nextPhoto, shortcut: "Ctrl+Right", disabled: !h.nextPhoto, action: run(h.nextPhoto) },
        { kind: "item", id: "prev-photo", label: m.previousPhoto, shortcut: "Ctrl+Left", disabled: !h.previousPhoto, action: run(h.previousPhoto) },
        separator,
        { kind: "item", id: "preferences", label: m.preferences, shortcut: "Ctrl+,", action: ctx.openPreferences },
      ],
    },
    photoMenu(cull),
    {
      title: m.view,
      items: [
        { kind: "item", id: "view-show-filename", label: m.showFileName, checked: ctx.showFileNameInGrid, action: ctx.toggleShowFileNameInGrid },
        { kind: "item", id: "view-show-ext", label: m.showFileExt, checked: ctx.showFileExtInGrid, action: ctx.toggleShowFileExtInGrid },
        separator,
        photoModeItem("view-photo-grid", m.photoGrid, "G", "grid", !ctx.projectOpen),
        photoModeItem("view-compare", m.compare, "Alt+C", "survey", !ctx.projectOpen || !ctx.surveyEnabled),
        photoModeItem("view-detail", m.detail, "D", "loupe", !ctx.projectOpen),
        separator,
        {
          kind: "item",
          id: "view-toggle-zoom",
          label: m.toggleZoom,
          shortcut: "Space",
          disabled: !ctx.projectOpen || ctx.photoMode !== "loupe",
          action: ctx.requestZoomToggle,
        },
      ],
    },
    { title: m.help, items: helpItems },
  ];
}

export interface Placement {
  left: number;
  top: number;
  maxHeight: number;
}

export interface Size {
  width: number;
  height: number;
}

const PANEL_MARGIN_PX = 8;
const MIN_PANEL_HEIGHT_PX = 120;
const SUBMENU_OVERLAP_PX = 4;

// The panel's width before it is measured, and its content height.
export const UNMEASURED_PANEL: Size = { width: 220, height: 120 };

const clampLeft = (left: number, panelWidth: number, win: Size) =>
  Math.max(PANEL_MARGIN_PX, Math.min(left, win.width - panelWidth - PANEL_MARGIN_PX));

// A top-level panel: 1 px below its title, left-aligned with it, kept 8 px
// inside the window, no higher than the room below.
export function topLevelPanelPlacement(title: { left: number; bottom: number }, panel: Size, win: Size): Placement {
  const top = title.bottom + 1;
  return {
    left: clampLeft(title.left, panel.width, win),
    top,
    maxHeight: Math.max(MIN_PANEL_HEIGHT_PX, win.height - top - PANEL_MARGIN_PX),
  };
}

// A submenu: beside its row, level with it; when it does not fit below and
// there is more room above, it moves up and scrolls in what it gets.
export function submenuPlacement(row: { right: number; top: number; bottom: number }, panel: Size, win: Size): Placement {
  let top = row.top;
  const roomBelow = win.height - top - PANEL_MARGIN_PX;
  let maxHeight = Math.max(MIN_PANEL_HEIGHT_PX, roomBelow);
  if (panel.height > roomBelow) {
    const roomAbove = row.bottom - PANEL_MARGIN_PX;
    if (roomAbove > roomBelow) {
      top = Math.max(PANEL_MARGIN_PX, row.bottom - Math.min(panel.height, roomAbove));
      maxHeight = Math.min(panel.height, win.height - top - PANEL_MARGIN_PX);
    }
  }
  return { left: clampLeft(row.right - SUBMENU_OVERLAP_PX, panel.width, win), top, maxHeight };
}
