// The frame in which an album's photos are looked at: optional asides on
// either side, and in the middle a header, the grid (or the loupe or survey
// the view supplies) and an optional footer. On narrow windows the asides
// lie over the grid instead, leaving the header and footer free.
import { useCallback, type ReactNode } from "react";
import { useAlbumPhotoViewMode } from "../../kit/AlbumPhotoViewMode";
import { useStore } from "../../kit/store";
import { useWorkspaceChrome } from "../../kit/WorkspaceChrome";
import type { LibraryPhoto } from "../libraryRecords";
import { libraryStore, selectActiveAlbumId } from "../libraryStore";
import { LoupeView } from "../loupe/LoupeView";
import type { SceneGroup } from "../loupe/loupeOrder";
import { PhotoGrid, type PhotoGridProps } from "./PhotoGrid";
import { useDockedAsides } from "./asideLayout";
import { useThumbnailRequestQueue } from "./useThumbnailRequestQueue";

export type BrowserPhotoMode = "grid" | "loupe" | "survey" | "single";

type GridPassThrough = Omit<PhotoGridProps, "photos" | "columns" | "showFileName" | "showFileExt" | "queue">;

export interface PhotoBrowserProps extends GridPassThrough {
  photoTitle: string;
  photos: LibraryPhoto[];
  allPhotos?: LibraryPhoto[];
  gridPhotos?: LibraryPhoto[];
  leftAside?: ReactNode;
  rightAside?: ReactNode;
  hideLeftAside?: boolean;
  hideRightAside?: boolean;
  hideAside?: boolean;
  asideTitle?: string;
  asideDescription?: string;
  children?: ReactNode;
  mainHeader?: ReactNode;
  mainFooter?: ReactNode;
  hideSectionHeader?: boolean;
  photoMode?: BrowserPhotoMode;
  activePhotoId?: string | null;
  onActivePhotoIdChange?(id: string): void;
  onBackToGrid?(): void;
  sceneGroups?: readonly SceneGroup[];
  // The survey, and a loupe of the view's own, drawn for the active photo
  // (without one, the loupe is the standard LoupeView).
  renderPhotoView?(mode: "loupe" | "survey", activePhoto: LibraryPhoto): ReactNode;
}

export function previewCountText(n: number): string {
  return `${n.toLocaleString()} ${n === 1 ? "preview" : "previews"}`;
}

// An aside on a narrow window: over the grid at its side, the rest of the
// grid still usable beside it.
function AsideOverlay({ side, children }: { side: "left" | "right"; children: ReactNode }) {
  return (
    <div
      data-aside-overlay={side}
      className={`absolute inset-y-0 z-30 flex w-[min(260px,85%)] shadow-[0_0_24px_rgba(0,0,0,0.6)] ${side === "left" ? "left-0" : "right-0"}`}
    >
      {children}
    </div>
  );
}

function DefaultAside({ title, description, children }: { title?: string; description?: string; children: ReactNode }) {
  return (
    <aside className="flex h-full w-full shrink-0 flex-col border-l border-line bg-app lg:w-[240px] xl:w-[260px]">
      {title && <div className="flex h-9 items-center truncate px-3 text-[12px] font-medium text-fg">{title}</div>}
      {description && <p className="px-3 pb-2 text-[11px] text-fg-muted">{description}</p>}
      <div className="min-h-0 flex-1 overflow-y-auto">{children}</div>
    </aside>
  );
}

export function PhotoBrowser(props: PhotoBrowserProps) {
  const {
    photoTitle, photos, allPhotos, gridPhotos = photos, leftAside, rightAside, hideLeftAside, hideRightAside, hideAside,
    asideTitle, asideDescription, children, mainHeader, mainFooter, hideSectionHeader, photoMode = "grid",
    activePhotoId = null, renderPhotoView, onActivePhotoIdChange, onBackToGrid, sceneGroups, ...gridProps
  } = props;
  const albumId = useStore(libraryStore, selectActiveAlbumId);
  const queue = useThumbnailRequestQueue(albumId);
  const { gridColumns, setShownColumns } = useAlbumPhotoViewMode();
  const docked = useDockedAsides();
  const { showFileNameInGrid, showFileExtInGrid } = useWorkspaceChrome();

  const activePhoto =
    activePhotoId === null
      ? undefined
      : ((allPhotos ?? photos).find((p) => p.id === activePhotoId) ?? photos.find((p) => p.id === activePhotoId));
  const viewMode = photoMode === "single" ? "loupe" : photoMode;
  const queueThumbnails = useCallback((paths: string[]) => queue?.queuePaths(paths), [queue]);
  const noop = useCallback(() => {}, []);
  // The view may draw its own loupe; otherwise the standard one shows.
  let photoView = activePhoto && viewMode !== "grid" ? renderPhotoView?.(viewMode, activePhoto) : undefined;
  if (activePhoto && viewMode === "loupe" && (photoView === undefined || photoView === null)) {
    photoView = (
      <LoupeView
        photos={photos}
        allPhotos={allPhotos}
        activePhotoId={activePhotoId}
        onActivePhotoIdChange={onActivePhotoIdChange ?? noop}
        onBackToGrid={onBackToGrid ?? noop}
        sceneGroups={sceneGroups}
        queueThumbnails={queueThumbnails}
      />
    );
  }
  const showingPhotoView = photoView !== undefined && photoView !== null;

  let right: ReactNode = null;
  if (rightAside !== undefined) {
    if (!hideRightAside) right = rightAside;
  } else if (!hideAside && children !== undefined && children !== null) {
    right = (
      <DefaultAside title={asideTitle} description={asideDescription}>
        {children}
      </DefaultAside>
    );
  }

  const left = leftAside !== undefined && !hideLeftAside ? leftAside : null;
  return (
    <div className="photo-browser flex h-full min-h-0 flex-row bg-app text-fg-2">
      {left !== null && docked && left}
      <section className="flex min-h-0 min-w-0 flex-1 flex-col" aria-label={photoTitle}>
        {mainHeader !== undefined
          ? mainHeader
          : !hideSectionHeader &&
            !showingPhotoView && (
              <header className="flex h-12 shrink-0 items-center gap-2 px-3">
                <h2 className="truncate text-[13px] font-medium text-fg">{photoTitle}</h2>
                <span className="text-[11px] text-fg-muted">{previewCountText(gridPhotos.length)}</span>
              </header>
            )}
        <div className="relative min-h-0 flex-1">
          {left !== null && !docked && <AsideOverlay side="left">{left}</AsideOverlay>}
          {right !== null && !docked && <AsideOverlay side="right">{right}</AsideOverlay>}
          {showingPhotoView ? (
            photoView
          ) : (
            <PhotoGrid
              {...gridProps}
              photos={gridPhotos}
              columns={gridColumns}
              showFileName={showFileNameInGrid}
              showFileExt={showFileExtInGrid}
              queue={queue}
              onColumnsShown={setShownColumns}
            />
          )}
        </div>
        {mainFooter}
      </section>
      {right !== null && docked && right}
    </div>
  );
}
