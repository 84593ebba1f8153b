// The Edit menu's commands over a photo view: select all and none, undo and
// redo of the selection, and next and previous photo in the grid's order.
import { useRef } from "react";
import type { PhotoViewMode } from "../../kit/AlbumPhotoViewMode";
import { useMenuCommandHandlers } from "../../kit/menuCommandHandlers";
import type { FocusedSelection } from "./focusedSelection";

// The photo one step away from the current one, clamped to the list; a
// current photo that is not listed counts as the first. None for an empty list.
export function steppedPhotoId(ids: readonly string[], currentId: string | null, step: 1 | -1): string | null {
  if (ids.length === 0) return null;
  const index = currentId === null ? -1 : ids.indexOf(currentId);
  const next = Math.min(ids.length - 1, Math.max(0, (index < 0 ? 0 : index) + step));
  return ids[next];
}

// The photo stepping starts from: the focused one in the grid, the shown one
// (else the focused one) in the loupe and the survey.
export function currentPhotoId(mode: PhotoViewMode, activePhotoId: string | null, focusedPhotoId: string | null): string | null {
  return mode === "grid" ? focusedPhotoId : (activePhotoId ?? focusedPhotoId);
}

export interface PhotoMenuCommandInputs {
  // The grid's order.
  ids: readonly string[];
  mode: PhotoViewMode;
  activePhotoId: string | null;
  setActivePhotoId(id: string): void;
  selection: FocusedSelection;
}

export function usePhotoMenuCommands(inputs: PhotoMenuCommandInputs): void {
  const latest = useRef(inputs);
  latest.current = inputs;
  const stepRef = useRef((step: 1 | -1) => {
    const { ids, mode, activePhotoId, setActivePhotoId, selection } = latest.current;
    const target = steppedPhotoId(ids, currentPhotoId(mode, activePhotoId, selection.focusedPhotoId), step);
    if (target === null) return;
    selection.moveToPhoto(target);
    if (mode !== "grid") setActivePhotoId(target);
  });
  const { selection, ids } = inputs;
  useMenuCommandHandlers(
    {
      selectAll: ids.length > 0 ? selection.selectAll : null,
      selectNone: selection.selectNone,
      undoSelection: selection.undo,
      redoSelection: selection.redo,
      nextPhoto: () => stepRef.current(1),
      previousPhoto: () => stepRef.current(-1),
    },
    selection.canUndo,
    selection.canRedo,
    [ids.length > 0, selection],
  );
}
