// The title bar's menus as data: each item's label, shortcut text, state and
// action, built from the current state when a menu opens.
import type { PageId } from "./pageStore";
import { strings } from "./strings";
import type { ExportApi } from "./WorkspaceChrome";

export type MenuItem =
  | { kind: "separator" }
  | {
      kind: "item";
      id: string;
      label: string;
      shortcut?: string;
      disabled?: boolean;
      checked?: boolean;
      action: () => void;
    };

export interface Menu {
  title: string;
  items: MenuItem[];
}

export interface MenuContext {
  activePage: PageId;
  exportApi: ExportApi | null;
  navigate(page: PageId): void;
  closeWindow(): void;
  signOut(): void;
  openFeedback(): void;
}

const separator: MenuItem = { kind: "separator" };

export function buildMenus(ctx: MenuContext): Menu[] {
  const exportApi = ctx.exportApi;
  const m = strings.menus;
  return [
    {
      title: m.file,
      items: [
        { kind: "item", id: "home", label: m.home, checked: ctx.activePage === "home", action: () => ctx.navigate("home") },
        {
          kind: "item",
          id: "export",
          label: m.export,
          shortcut: "Shift+E",
          disabled: !exportApi || !exportApi.enabled || exportApi.exporting,
          action: () => exportApi?.open(),
        },
        separator,
        {
          kind: "item",
          id: "upload",
          label: m.upload,
          checked: ctx.activePage === "upload",
          action: () => ctx.navigate("upload"),
        },
        separator,
        { kind: "item", id: "exit", label: m.exit, shortcut: "Ctrl+Q", action: ctx.closeWindow },
      ],
    },
    {
      title: m.help,
      items: [
        { kind: "item", id: "help", label: m.lumvaneHelp, shortcut: "F1", action: () => ctx.navigate("help") },
        { kind: "item", id: "getting-started", label: m.gettingStarted, action: () => ctx.navigate("help") },
        separator,
        { kind: "item", id: "account", label: m.manageAccount, action: () => ctx.navigate("profile") },
        { kind: "item", id: "sign-out", label: m.signOut, action: ctx.signOut },
        separator,
        { kind: "item", id: "feedback", label: m.feedback, action: ctx.openFeedback },
        separator,
        { kind: "item", id: "about", label: m.about, action: () => ctx.navigate("about") },
      ],
    },
  ];
}

const PANEL_MARGIN_PX = 8;
const MIN_PANEL_HEIGHT_PX = 120;

// A top-level panel: 1 px below its title, left-aligned with it, kept 8 px
// inside the window, no higher than the room below.
export function topLevelPanelPlacement(
  title: { left: number; bottom: number },
  panelWidth: number,
  window: { width: number; height: number },
): { left: number; top: number; maxHeight: number } {
  const top = title.bottom + 1;
  const left = Math.max(PANEL_MARGIN_PX, Math.min(title.left, window.width - panelWidth - PANEL_MARGIN_PX));
  return { left, top, maxHeight: Math.max(MIN_PANEL_HEIGHT_PX, window.height - top - PANEL_MARGIN_PX) };
}
