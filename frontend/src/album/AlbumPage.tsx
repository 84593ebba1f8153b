// The album page: the open project's toolbar over its workspace view
// (import, cull or the AI edit placeholder).
import { useEffect, useMemo } from "react";
import { useAlbumPhotoViewMode } from "../kit/AlbumPhotoViewMode";
import { setActivePage } from "../kit/pageStore";
import { useStore } from "../kit/store";
import { strings } from "../kit/strings";
import { Button } from "../kit/ui/Button";
import { IconButton } from "../kit/ui/IconButton";
import { SearchField } from "../kit/ui/SearchField";
import { useWorkspaceChrome } from "../kit/WorkspaceChrome";
import { CullWorkspace } from "../cull/CullWorkspace";
import { isAsideShown, useDockedAsides } from "../photos/browser/asideLayout";
import { MiddleTruncate } from "../kit/ui/MiddleTruncate";
import type { AsideSide } from "../kit/WorkspaceChrome";
import { useCullPill } from "../cull/cullPill";
import { importPill } from "../photos/activityPill";
import { ActivityPillView } from "./ActivityPillView";
import { ComingSoonPanel } from "./ComingSoonPanel";
import { ImportView } from "../library/ImportView";
import type { LibraryAlbum, LibraryPhoto } from "../photos/libraryRecords";
import { closeAlbum, libraryStore, selectActiveAlbum, selectActiveView, selectAlbumPhotos, selectImportProgress } from "../photos/libraryStore";

const text = strings.album;

function goHome(): void {
  closeAlbum();
  setActivePage("home");
}

const CULL_STATUSES = new Set(["imported", "keep", "reject"]);

function AlbumToolbar({ album }: { album: LibraryAlbum }) {
  const view = useStore(libraryStore, selectActiveView);
  const progress = useStore(libraryStore, selectImportProgress(album.id));
  const chrome = useWorkspaceChrome();
  const cullPill = useCullPill(album.id);
  const pill = importPill(progress) ?? cullPill;
  const cull = view === "cull";
  // Wide windows dock the asides beside the grid; narrow ones open them, one
  // at a time, over it (there the import view's Info aside gets a toggle too).
  const docked = useDockedAsides();
  const toggleAside = (side: AsideSide) => {
    if (!docked) chrome.toggleAsideOverlay(side);
    else if (side === "left") chrome.toggleLeftAside();
    else chrome.toggleRightAside();
  };
  return (
    <div className="flex h-9 shrink-0 items-center gap-2 border-b border-line px-2" role="toolbar" aria-label={album.name}>
      {cull && (
        <IconButton label={text.toggleLeft} tooltipAlign="start" active={isAsideShown("left", docked, chrome)} onClick={() => toggleAside("left")}>
          <span aria-hidden="true">▤</span>
        </IconButton>
      )}
      <Button variant="ghost" onClick={goHome}>
        {text.home}
      </Button>
      <MiddleTruncate text={album.name} className="hidden max-w-[140px] text-[12px] text-fg md:flex" />
      {pill && <ActivityPillView pill={pill} />}
      <div className="flex min-w-0 flex-1 items-center justify-center gap-1">
        <SearchField
          className="w-full max-w-[340px]"
          placeholder={text.search}
          aria-label={text.searchLabel}
          value={chrome.searchQuery}
          onChange={(event) => chrome.setSearchQuery(event.target.value)}
        />
        {cull && chrome.cullFiltersAvailable && (
          <IconButton label={text.toggleFilters} active={chrome.filtersOpen} onClick={chrome.toggleFilters}>
            <span aria-hidden="true">{chrome.filtersOpen ? "▼" : "▽"}</span>
          </IconButton>
        )}
      </div>
      {view === "import" && !docked && (
        <IconButton label={text.toggleInfo} tooltipAlign="end" active={chrome.asideOverlay === "right"} onClick={() => toggleAside("right")}>
          <span aria-hidden="true">▥</span>
        </IconButton>
      )}
      {cull && (
        <>
          <Button
            variant="dark"
            disabled={!chrome.exportApi?.enabled || chrome.exportApi.exporting}
            onClick={() => chrome.exportApi?.open()}
          >
            {text.export}
          </Button>
          <IconButton label={text.toggleRight} tooltipAlign="end" active={isAsideShown("right", docked, chrome)} onClick={() => toggleAside("right")}>
            <span aria-hidden="true">▥</span>
          </IconButton>
        </>
      )}
    </div>
  );
}

function WorkspaceView({ album, photos }: { album: LibraryAlbum; photos: LibraryPhoto[] }) {
  const view = useStore(libraryStore, selectActiveView);
  const cullPhotos = useMemo(() => photos.filter((p) => CULL_STATUSES.has(p.status)), [photos]);
  if (view === "import") return <ImportView key={album.id} albumId={album.id} photos={photos} />;
  if (view === "ai-edit") return <ComingSoonPanel title={text.aiEditTitle} text={text.aiEditText} />;
  return <CullWorkspace key={album.id} albumId={album.id} photos={cullPhotos} photographyTypeId={album.typeId} />;
}

export function AlbumPage() {
  const album = useStore(libraryStore, selectActiveAlbum);
  const view = useStore(libraryStore, selectActiveView);
  const photos = useStore(libraryStore, selectAlbumPhotos(album?.id ?? null));
  const { setMode, setSurveyEnabled } = useAlbumPhotoViewMode();
  const { setSearchQuery, setAsideOverlay } = useWorkspaceChrome();

  useEffect(() => {
    if (view === "cull") return;
    setMode("grid");
    setSurveyEnabled(false);
  }, [view, setMode, setSurveyEnabled]);
  useEffect(() => setSearchQuery(""), [album?.id]);
  useEffect(() => setAsideOverlay(null), [album?.id, view]);

  if (!album) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3">
        <p className="text-[14px] text-fg">{text.notFound}</p>
        <Button variant="secondary" onClick={goHome}>
          {text.backHome}
        </Button>
      </div>
    );
  }
  return (
    <div className="flex h-full min-h-0 flex-col" data-view={view}>
      <AlbumToolbar album={album} />
      <div className={`min-h-0 flex-1 ${view === "cull" ? "" : "p-4 lg:p-5"}`}>
        <WorkspaceView album={album} photos={photos} />
      </div>
    </div>
  );
}
