// A grid's selection with undo and redo, plus the focused photo: a plain click
// selects only the clicked photo and focuses it, a ctrl-click toggles it.
import { useCallback, useMemo, useState } from "react";
import type { LibraryPhoto } from "../libraryRecords";
import { useSelectionHistory, type SelectionHistory } from "../selectionHistory";

export interface FocusedSelection extends SelectionHistory {
  focusedPhotoId: string | null;
  setFocusedPhotoId(id: string | null): void;
  moveToPhoto(id: string): void;
  handlePhotoClick(photo: LibraryPhoto): void;
  handlePhotoCtrlClick(photo: LibraryPhoto): void;
  selectNone(): void;
}

export function useFocusedSelection(ids: readonly string[]): FocusedSelection {
  const history = useSelectionHistory(ids);
  const [focusedPhotoId, setFocusedPhotoId] = useState<string | null>(null);
  const { selectOnly, toggle, clear } = history;
  const moveToPhoto = useCallback(
    (id: string) => {
      selectOnly(id);
      setFocusedPhotoId(id);
    },
    [selectOnly],
  );
  const handlePhotoClick = useCallback((photo: LibraryPhoto) => moveToPhoto(photo.id), [moveToPhoto]);
  const handlePhotoCtrlClick = useCallback(
    (photo: LibraryPhoto) => {
      toggle(photo.id);
      setFocusedPhotoId(photo.id);
    },
    [toggle],
  );
  const selectNone = useCallback(() => {
    clear();
    setFocusedPhotoId(null);
  }, [clear]);
  return useMemo(
    () => ({ ...history, focusedPhotoId, setFocusedPhotoId, moveToPhoto, handlePhotoClick, handlePhotoCtrlClick, selectNone }),
    [history, focusedPhotoId, moveToPhoto, handlePhotoClick, handlePhotoCtrlClick, selectNone],
  );
}
