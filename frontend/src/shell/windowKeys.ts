// The window-wide keys the menus announce. The title bar runs this in the
// capture phase, before the page's own handlers, with the state of the moment.
import { isEditableTarget } from "../kit/isEditableTarget";
import type { PhotoViewMode } from "../kit/AlbumPhotoViewMode";
import type { MenuCommand, MenuCommandHandlersState } from "../kit/menuCommandHandlers";
import { canExport } from "./menus";
import type { ExportApi } from "../kit/WorkspaceChrome";

export interface WindowKeyContext {
  projectOpen: boolean;
  surveyEnabled: boolean;
  handlers: MenuCommandHandlersState;
  exportApi: ExportApi | null;
  closeMenu(): void;
  requestPhotoMode(mode: PhotoViewMode): void;
  openPreferences(): void;
  openHelp(): void;
  closeWindow(): void;
}

// The operation a key press stands for, or null when it is left to the page.
function keyOperation(event: KeyboardEvent, ctx: WindowKeyContext): (() => void) | null {
  const ctrl = event.ctrlKey || event.metaKey;
  const { shiftKey: shift, altKey: alt } = event;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const photoMode = (mode: PhotoViewMode) => () => {
    ctx.closeMenu();
    ctx.requestPhotoMode(mode);
  };

  if (!ctrl && !shift && !alt) {
    if (key === "g" && ctx.projectOpen) return photoMode("grid");
    if (key === "d" && ctx.projectOpen) return photoMode("loupe");
    if (key === "F1") return ctx.openHelp;
  }
  // Alt+C types another letter on some layouts: the key code decides too.
  if (alt && !ctrl && !shift && (key === "c" || event.code === "KeyC") && ctx.projectOpen && ctx.surveyEnabled) {
    return photoMode("survey");
  }
  if (!ctrl && !shift) return null;

  if (ctrl && (key === "," || event.code === "Comma")) {
    return () => {
      ctx.closeMenu();
      ctx.openPreferences();
    };
  }
  if (ctrl && key === "q") return ctx.closeWindow;
  const handlerKeys: Array<[boolean, MenuCommand]> = [
    [ctrl && key === "a", "selectAll"],
    [ctrl && key === "d", "selectNone"],
    [ctrl && !shift && key === "z", "undoSelection"],
    [ctrl && key === "y", "redoSelection"],
    [ctrl && key === "ArrowRight", "nextPhoto"],
    [ctrl && key === "ArrowLeft", "previousPhoto"],
  ];
  for (const [matches, command] of handlerKeys) {
    const handler = ctx.handlers[command];
    if (matches && handler) return handler;
  }
  if (shift && !ctrl && key === "e" && canExport(ctx.exportApi)) {
    const api = ctx.exportApi;
    return () => api.open();
  }
  return null;
}

export function handleWindowKey(event: KeyboardEvent, ctx: WindowKeyContext): void {
  if (event.key === "Escape") {
    ctx.closeMenu();
    return;
  }
  if (event.defaultPrevented || isEditableTarget(event.target)) return;
  const operation = keyOperation(event, ctx);
  if (!operation) return;
  event.preventDefault();
  event.stopPropagation();
  operation();
}
