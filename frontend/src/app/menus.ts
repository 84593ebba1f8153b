// The title bar's menus as data: each item's label, shortcut text, state and
// action, built from the current state when a menu opens.
import type { PageId } from "./pageStore";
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
  return [
    {
      title: "File",
      items: [
        { kind: "item", id: "home", label: "Home", checked: ctx.activePage === "home", action: () => ctx.navigate("home") },
        {
          kind: "item",
          id: "export",
          label: "Export...",
          shortcut: "Shift+E",
          disabled: !exportApi || !exportApi.enabled || exportApi.exporting,
          action: () => exportApi?.open(),
        },
        separator,
        {
          kind: "item",
          id: "upload",
          label: "Upload to Lumvane",
          checked: ctx.activePage === "upload",
          action: () => ctx.navigate("upload"),
        },
        separator,
        { kind: "item", id: "exit", label: "Exit", shortcut: "Ctrl+Q", action: ctx.closeWindow },
      ],
    },
    {
      title: "Help",
      items: [
        { kind: "item", id: "help", label: "Lumvane AI Help", shortcut: "F1", action: () => ctx.navigate("help") },
        { kind: "item", id: "getting-started", label: "Getting Started", action: () => ctx.navigate("help") },
        separator,
        { kind: "item", id: "account", label: "Manage Account...", action: () => ctx.navigate("profile") },
        { kind: "item", id: "sign-out", label: "Sign Out...", action: ctx.signOut },
        separator,
        { kind: "item", id: "feedback", label: "Provide Feedback...", action: ctx.openFeedback },
        separator,
        { kind: "item", id: "about", label: "About Lumvane AI...", action: () => ctx.navigate("about") },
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
