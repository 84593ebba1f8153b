// The import view: the album's photos as they are indexed, under the import
// banner, in the photo browser with the Info panel of the selected photos and
// a footer with the sort menu and the photo count.
import { useCallback, useMemo, useState } from "react";
import { useAlbumPhotoViewMode } from "../kit/AlbumPhotoViewMode";
import { useStore } from "../kit/store";
import { strings } from "../kit/strings";
import { useWorkspaceChrome } from "../kit/WorkspaceChrome";
import { InfoSection } from "../photos/InfoSection";
import { useDockedAsides } from "../photos/browser/asideLayout";
import { useFocusedSelection } from "../photos/browser/focusedSelection";
import { useGridArrowKeys } from "../photos/browser/gridArrowKeys";
import { PhotoBrowser } from "../photos/browser/PhotoBrowser";
import { SortMenu } from "../photos/browser/SortMenu";
import { ImportBanner } from "./ImportBanner";
import type { LibraryPhoto } from "../photos/libraryRecords";
import { libraryStore, selectImportProgress } from "../photos/libraryStore";
import { filterPhotosBySearch, photosWithIds, sortPhotos } from "../photos/photoOrder";

const text = strings.album;

export function ImportView({ albumId, photos }: { albumId: string; photos: LibraryPhoto[] }) {
  const chrome = useWorkspaceChrome();
  const { searchQuery } = chrome;
  // Beside the grid the Info aside is always there; over it, on request.
  const docked = useDockedAsides();
  const { sortField, sortReverse, shownColumns, mode } = useAlbumPhotoViewMode();
  const progress = useStore(libraryStore, selectImportProgress(albumId));
  const listed = useMemo(
    () => sortPhotos(filterPhotosBySearch(photos, searchQuery), { field: sortField, reverse: sortReverse }),
    [photos, searchQuery, sortField, sortReverse],
  );
  const ids = useMemo(() => listed.map((p) => p.id), [listed]);
  const selection = useFocusedSelection(ids);
  // The import view's own photo mode: the grid, or the loupe of one photo.
  const [localMode, setLocalMode] = useState<"grid" | "single">("grid");
  const [activePhotoId, setActivePhotoId] = useState<string | null>(null);
  const { moveToPhoto } = selection;
  const openSingle = useCallback(
    (photo: LibraryPhoto) => {
      moveToPhoto(photo.id);
      setActivePhotoId(photo.id);
      setLocalMode("single");
    },
    [moveToPhoto],
  );
  const stepTo = useCallback(
    (id: string) => {
      moveToPhoto(id);
      setActivePhotoId(id);
    },
    [moveToPhoto],
  );
  const backToGrid = useCallback(() => setLocalMode("grid"), []);
  useGridArrowKeys({
    enabled: mode === "grid" && localMode === "grid",
    photos: listed,
    columns: shownColumns,
    focusedPhotoId: selection.focusedPhotoId,
    moveToPhoto: selection.moveToPhoto,
  });
  const selectedPhotos = useMemo(() => photosWithIds(listed, selection.selectedIds), [listed, selection.selectedIds]);

  const searching = searchQuery.trim() !== "";
  const empty = searching ? text.noMatch : progress?.status === "running" ? text.appearing : text.noPhotos;
  return (
    <div className="flex h-full min-h-0 flex-col gap-3">
      <ImportBanner progress={progress} />
      <div className="min-h-0 flex-1">
        <PhotoBrowser
          photoTitle={text.importedPhotos}
          photos={listed}
          emptyMessage={empty}
          emptyVariant={searching ? "no-images" : "plain"}
          focusedPhotoId={selection.focusedPhotoId}
          isPhotoSelected={selection.isSelected}
          onPhotoClick={selection.handlePhotoClick}
          onPhotoCtrlClick={selection.handlePhotoCtrlClick}
          onPhotoDoubleClick={openSingle}
          photoMode={localMode}
          activePhotoId={activePhotoId}
          allPhotos={photos}
          onActivePhotoIdChange={stepTo}
          onBackToGrid={backToGrid}
          hideRightAside={!docked && chrome.asideOverlay !== "right"}
          rightAside={
            <aside className="flex h-full w-full shrink-0 flex-col overflow-y-auto border-l border-line bg-app lg:w-[240px] xl:w-[260px]" aria-label={text.sidebar}>
              <InfoSection photos={selectedPhotos} />
            </aside>
          }
          mainFooter={
            <footer className="flex h-9 shrink-0 items-center gap-2 border-t border-line px-2 text-[11px] text-fg-muted">
              <SortMenu />
              <span>{text.photoCount(listed.length)}</span>
            </footer>
          }
        />
      </div>
    </div>
  );
}
