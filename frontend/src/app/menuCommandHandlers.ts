// What the current page lends the Edit menu and its keys: its selection and
// navigation operations, and whether undo and redo have anything to do.
import { createStore } from "./store";

export type MenuCommand = "selectAll" | "selectNone" | "nextPhoto" | "previousPhoto" | "undoSelection" | "redoSelection";

export type MenuCommandHandlersState = { [K in MenuCommand]: (() => void) | null } & {
  canUndo: boolean;
  canRedo: boolean;
};

const noHandlers: MenuCommandHandlersState = {
  selectAll: null,
  selectNone: null,
  nextPhoto: null,
  previousPhoto: null,
  undoSelection: null,
  redoSelection: null,
  canUndo: false,
  canRedo: false,
};

export const menuCommandHandlers = createStore<MenuCommandHandlersState>({ ...noHandlers });

export function setHandlers(handlers: Partial<Record<MenuCommand, (() => void) | null>>): void {
  menuCommandHandlers.setState(handlers);
}

export function setUndoRedoFlags(canUndo: boolean, canRedo: boolean): void {
  menuCommandHandlers.setState({ canUndo, canRedo });
}

// Without a list: every handler goes and both flags fall; with one, only the
// named handlers go (a page clears what it registered).
export function clearHandlers(names?: readonly MenuCommand[]): void {
  if (!names) {
    menuCommandHandlers.setState({ ...noHandlers });
    return;
  }
  menuCommandHandlers.setState(Object.fromEntries(names.map((name) => [name, null])));
}

export const canUndoSelection = (s: MenuCommandHandlersState) => s.canUndo && s.undoSelection !== null;
export const canRedoSelection = (s: MenuCommandHandlersState) => s.canRedo && s.redoSelection !== null;
