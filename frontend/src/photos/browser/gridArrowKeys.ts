// The grid's arrow keys move the focus within the grid's order: one photo
// left or right, one row up or down, clamped to the first and last photo.
import { useEffect, useRef } from "react";
import { isEditableTarget } from "../../kit/isEditableTarget";
import type { LibraryPhoto } from "../libraryRecords";

// The index the key moves to, or null when it does not move.
export function arrowKeyTarget(key: string, index: number, count: number, columns: number): number | null {
  const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns }[key];
  if (step === undefined || index < 0 || index >= count) return null;
  const next = Math.min(count - 1, Math.max(0, index + step));
  return next === index ? null : next;
}

export interface GridArrowKeysOptions {
  enabled: boolean;
  photos: readonly LibraryPhoto[];
  columns: number;
  focusedPhotoId: string | null;
  moveToPhoto(id: string): void;
}

export function useGridArrowKeys(options: GridArrowKeysOptions): void {
  const latest = useRef(options);
  latest.current = options;
  const enabled = options.enabled && options.photos.length > 0;
  useEffect(() => {
    if (!enabled) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey) return;
      if (isEditableTarget(event.target)) return;
      const { photos, columns, focusedPhotoId, moveToPhoto } = latest.current;
      if (focusedPhotoId === null) return;
      const index = photos.findIndex((p) => p.id === focusedPhotoId);
      const next = arrowKeyTarget(event.key, index, photos.length, columns);
      if (next === null) return;
      event.preventDefault();
      moveToPhoto(photos[next].id);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [enabled]);
}
