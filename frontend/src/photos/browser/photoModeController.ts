// Moves a photo view between grid, loupe and survey. It keeps the photo the
// loupe or survey shows, and takes the view mode's requests (menu, menu keys,
// mode buttons) so that it can choose and focus that photo first.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useAlbumPhotoViewMode, type PhotoViewMode } from "../../kit/AlbumPhotoViewMode";
import type { LibraryPhoto } from "../libraryRecords";

export interface PhotoModeInputs {
  getFocusedPhotoId(): string | null;
  // An id (or none) to a listed id, or none.
  resolveToVisibleId(id: string | null): string | null;
  onEnsureFocus(id: string): void;
}

export interface PhotoModeController {
  photoMode: PhotoViewMode;
  activePhotoId: string | null;
  setActivePhotoId(id: string | null): void;
  openLoupe(photo: LibraryPhoto): void;
  openSurvey(photo: LibraryPhoto): void;
  backToGrid(): void;
}

// The photo a request for the loupe or the survey shows: from the grid the
// focused photo; from the loupe or survey the shown one, else the focused one.
export function modeRequestTarget(
  currentMode: PhotoViewMode,
  activePhotoId: string | null,
  focusedPhotoId: string | null,
  resolve: (id: string | null) => string | null,
): string | null {
  if (currentMode === "grid") return resolve(focusedPhotoId);
  return resolve(activePhotoId) ?? resolve(focusedPhotoId);
}

export function usePhotoModeController(inputs: PhotoModeInputs): PhotoModeController {
  const viewMode = useAlbumPhotoViewMode();
  const [activePhotoId, setActivePhotoId] = useState<string | null>(null);
  const latest = useRef({ inputs, viewMode, activePhotoId });
  latest.current = { inputs, viewMode, activePhotoId };

  const open = useCallback((mode: PhotoViewMode, id: string) => {
    setActivePhotoId(id);
    latest.current.activePhotoId = id;
    latest.current.viewMode.setMode(mode);
  }, []);
  const openLoupe = useCallback((photo: LibraryPhoto) => open("loupe", photo.id), [open]);
  const openSurvey = useCallback((photo: LibraryPhoto) => open("survey", photo.id), [open]);
  const backToGrid = useCallback(() => {
    const { inputs: current, viewMode: mode, activePhotoId: active } = latest.current;
    const target = current.resolveToVisibleId(active ?? current.getFocusedPhotoId());
    if (target !== null) current.onEnsureFocus(target);
    mode.setMode("grid");
  }, []);

  const { setModeRequestHandler } = viewMode;
  useEffect(() => {
    setModeRequestHandler((requested) => {
      if (requested === "grid") {
        backToGrid();
        return;
      }
      const { inputs: current, viewMode: mode, activePhotoId: active } = latest.current;
      const target = modeRequestTarget(mode.mode, active, current.getFocusedPhotoId(), current.resolveToVisibleId);
      if (target === null) return;
      current.onEnsureFocus(target);
      open(requested, target);
    });
    return () => setModeRequestHandler(null);
  }, [setModeRequestHandler, backToGrid, open]);

  return useMemo(
    () => ({ photoMode: viewMode.mode, activePhotoId, setActivePhotoId, openLoupe, openSurvey, backToGrid }),
    [viewMode.mode, activePhotoId, openLoupe, openSurvey, backToGrid],
  );
}
