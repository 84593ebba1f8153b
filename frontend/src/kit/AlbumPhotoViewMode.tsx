// How the album's photos are shown: grid, loupe or survey, the thumbnail size
// with the grid columns it gives, and the sort order. A page may register a
// handler that takes mode requests (to choose and focus a photo first).
import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from "react";

export type PhotoViewMode = "grid" | "loupe" | "survey";

export const DEFAULT_THUMBNAIL_SIZE = 56;

// 12 columns at size 0, 3 at 100.
export function gridColumnsFor(thumbnailSize: number): number {
  return Math.round(12 - (9 * thumbnailSize) / 100);
}

export function clampThumbnailSize(size: number): number {
  return Math.min(100, Math.max(0, size));
}

export interface AlbumPhotoViewModeValue {
  mode: PhotoViewMode;
  surveyEnabled: boolean;
  thumbnailSize: number;
  gridColumns: number;
  // What the grid shows: gridColumns, fewer where its cards would not fit.
  shownColumns: number;
  sortField: string;
  sortReverse: boolean;
  setMode(mode: PhotoViewMode): void;
  requestMode(mode: PhotoViewMode): void;
  setModeRequestHandler(handler: ((mode: PhotoViewMode) => void) | null): void;
  setSurveyEnabled(enabled: boolean): void;
  setThumbnailSize(size: number): void;
  setShownColumns(columns: number): void;
  setSortField(field: string): void;
  setSortReverse(reverse: boolean): void;
}

const AlbumPhotoViewModeContext = createContext<AlbumPhotoViewModeValue | null>(null);

export function AlbumPhotoViewModeProvider({ children }: { children: ReactNode }) {
  const [mode, setModeState] = useState<PhotoViewMode>("grid");
  const [surveyEnabled, setSurveyEnabled] = useState(false);
  const [thumbnailSize, setThumbnailSizeState] = useState(DEFAULT_THUMBNAIL_SIZE);
  const [shownColumns, setShownColumns] = useState(() => gridColumnsFor(DEFAULT_THUMBNAIL_SIZE));
  const [sortField, setSortField] = useState("captureDate");
  const [sortReverse, setSortReverse] = useState(true);
  const handlerRef = useRef<((mode: PhotoViewMode) => void) | null>(null);

  const setMode = useCallback(
    (next: PhotoViewMode) => {
      if (next === "survey" && !surveyEnabled) return;
      setModeState(next);
    },
    [surveyEnabled],
  );
  const requestMode = useCallback(
    (next: PhotoViewMode) => {
      if (next === "survey" && !surveyEnabled) return;
      if (handlerRef.current) handlerRef.current(next);
      else setModeState(next);
    },
    [surveyEnabled],
  );

  const setModeRequestHandler = useCallback((handler: ((mode: PhotoViewMode) => void) | null) => {
    handlerRef.current = handler;
  }, []);

  const value = useMemo<AlbumPhotoViewModeValue>(
    () => ({
      mode,
      surveyEnabled,
      thumbnailSize,
      gridColumns: gridColumnsFor(thumbnailSize),
      shownColumns,
      sortField,
      sortReverse,
      setMode,
      requestMode,
      setModeRequestHandler,
      setSurveyEnabled,
      setThumbnailSize: (size) => setThumbnailSizeState(clampThumbnailSize(size)),
      setShownColumns,
      setSortField,
      setSortReverse,
    }),
    [mode, surveyEnabled, thumbnailSize, shownColumns, sortField, sortReverse, setMode, requestMode, setModeRequestHandler],
  );
  return <AlbumPhotoViewModeContext.Provider value={value}>{children}</AlbumPhotoViewModeContext.Provider>;
}

export function useAlbumPhotoViewMode(): AlbumPhotoViewModeValue {
  const value = useContext(AlbumPhotoViewModeContext);
  if (!value) throw new Error("useAlbumPhotoViewMode must be used within AlbumPhotoViewModeProvider");
  return value;
}
