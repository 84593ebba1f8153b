// What the current page lends the Edit menu and its keys: its selection and
// navigation operations, and whether undo and redo have anything to do.
import { useEffect, type DependencyList } from "react";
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

const ALL_COMMANDS: readonly MenuCommand[] = Object.keys(noHandlers).filter((k) => k !== "canUndo" && k !== "canRedo") as MenuCommand[];

// A page lends the menu its handlers while it is shown (registered again
// whenever `deps` change) and takes them back, flags included, when it goes.
export function useMenuCommandHandlers(
  handlers: Record<MenuCommand, (() => void) | null>,
  canUndo: boolean,
  canRedo: boolean,
  deps: DependencyList,
): void {
  useEffect(() => {
    setHandlers(handlers);
    setUndoRedoFlags(canUndo, canRedo);
  }, [...deps, canUndo, canRedo]);
  useEffect(
    () => () => {
      clearHandlers(ALL_COMMANDS);
      setUndoRedoFlags(false, false);
    },
    [],
  );
}
