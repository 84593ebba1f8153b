// The projects page: search, the project cards with their selection, deletion
// behind a confirmation, and the button that opens the create dialog.
import { useMemo, useState } from "react";
import { toAssetUrl } from "../api/nativeClient";
import { useMenuCommandHandlers } from "../kit/menuCommandHandlers";
import { setActivePage } from "../kit/pageStore";
import { useStore } from "../kit/store";
import { strings } from "../kit/strings";
import { Badge } from "../kit/ui/Badge";
import { Button } from "../kit/ui/Button";
import { ConfirmDialog } from "../kit/ui/ConfirmDialog";
import { SearchField } from "../kit/ui/SearchField";
import { openCreateProjectDialog } from "./createProjectStore";
import { CreateProjectDialog } from "./CreateProjectDialog";
import type { LibraryAlbum } from "../photos/libraryRecords";
import { deleteAlbums, libraryStore, openAlbum, selectAlbums } from "../photos/libraryStore";
import { useSelectionHistory } from "../photos/selectionHistory";

const text = strings.projects;

export function filterAlbums(albums: LibraryAlbum[], query: string): LibraryAlbum[] {
  const q = query.trim().toLowerCase();
  return q === "" ? albums : albums.filter((a) => a.name.toLowerCase().includes(q));
}

function openProject(albumId: string): void {
  openAlbum(albumId);
  if (libraryStore.getState().activeAlbumId === albumId) setActivePage("album");
}

function Cover({ album }: { album: LibraryAlbum }) {
  const url = toAssetUrl(album.coverPath);
  return (
    <div className="relative aspect-[4/3] w-full overflow-hidden bg-surface-2">
      {url ? (
        <img src={url} alt="" loading="lazy" className="h-full w-full object-cover" />
      ) : (
        <svg className="h-full w-full text-line" viewBox="0 0 4 3" preserveAspectRatio="none" aria-hidden="true">
          <path d="M0 0L4 3M4 0L0 3" stroke="currentColor" strokeWidth="0.01" vectorEffect="non-scaling-stroke" />
        </svg>
      )}
    </div>
  );
}

function ProjectCard({
  album,
  selected,
  onToggle,
  onDelete,
}: {
  album: LibraryAlbum;
  selected: boolean;
  onToggle: () => void;
  onDelete: () => void;
}) {
  const reveal = selected ? "opacity-100" : "opacity-0 group-hover:opacity-100 group-focus-within:opacity-100";
  return (
    <article
      data-testid="project-card"
      className={`group relative overflow-hidden rounded-control border transition-colors ease-out ${
        selected ? "border-[#8a8a8a] bg-active" : "border-line bg-surface hover:border-line-hover"
      }`}
    >
      <button type="button" className="block w-full" aria-label={text.open(album.name)} onClick={() => openProject(album.id)}>
        <Cover album={album} />
      </button>
      <input
        type="checkbox"
        aria-label={text.selectProject}
        checked={selected}
        onChange={onToggle}
        className={`absolute top-2 left-2 h-4 w-4 accent-brand transition-opacity ${reveal}`}
      />
      <button
        type="button"
        aria-label={text.deleteProject}
        onClick={onDelete}
        className={`absolute top-2 right-2 rounded-control bg-black/60 px-1.5 py-0.5 text-[11px] text-white transition-opacity hover:bg-danger ${reveal}`}
      >
        ✕
      </button>
      <button type="button" className="flex w-full flex-col gap-1 px-3 py-2 text-left" onClick={() => openProject(album.id)}>
        <span className="truncate text-[13px] font-medium text-fg" title={album.name}>
          {album.name}
        </span>
        <span className="text-[11px] text-fg-muted">{text.photosLine(album.photoCount, album.createdAt)}</span>
        <span className="flex flex-wrap gap-1">
          {album.badges.map((badge) => (
            <Badge key={badge.label} variant={badge.variant}>
              {badge.label}
            </Badge>
          ))}
        </span>
      </button>
    </article>
  );
}

export function HomePage() {
  const albums = useStore(libraryStore, selectAlbums);
  const [query, setQuery] = useState("");
  const shown = useMemo(() => filterAlbums(albums, query), [albums, query]);
  const ids = useMemo(() => shown.map((a) => a.id), [shown]);
  const selection = useSelectionHistory(ids);
  const [pendingDelete, setPendingDelete] = useState<string[] | null>(null);

  // The Edit menu and its keys act on this page's selection while it is shown.
  useMenuCommandHandlers(
    {
      selectAll: ids.length > 0 ? selection.selectAll : null,
      selectNone: selection.clear,
      undoSelection: selection.undo,
      redoSelection: selection.redo,
      nextPhoto: null,
      previousPhoto: null,
    },
    selection.canUndo,
    selection.canRedo,
    [ids.length > 0, selection],
  );

  const confirmDelete = async () => {
    const targets = pendingDelete ?? [];
    setPendingDelete(null);
    try {
      await deleteAlbums(targets);
      selection.clear();
    } catch {
      // Logged by the store; the albums and the selection stay.
    }
  };

  const many = (pendingDelete?.length ?? 0) > 1;
  return (
    <div className="flex flex-col gap-4 p-4 lg:p-5">
      <div className="flex items-center justify-end gap-2">
        <SearchField
          className="w-64"
          placeholder={text.searchPlaceholder}
          aria-label={text.searchLabel}
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        <Button onClick={openCreateProjectDialog}>{text.create}</Button>
      </div>
      <h1 className="text-[16px] font-semibold text-fg">{text.title}</h1>
      {selection.selectedCount > 0 && (
        <div className="flex items-center gap-3 text-[12px] text-fg-2" data-testid="selection-bar">
          <label className="flex items-center gap-1.5">
            <input type="checkbox" className="accent-brand" checked={selection.allSelected} onChange={selection.toggleSelectAll} />
            {text.selectAll}
          </label>
          <span>{text.selected(selection.selectedCount)}</span>
          <Button variant="ghost" onClick={selection.clear}>
            {text.clear}
          </Button>
          <Button variant="ghost" className="text-danger" onClick={() => setPendingDelete(selection.selectedIds)}>
            {text.delete}
          </Button>
        </div>
      )}
      {shown.length === 0 ? (
        <p className="text-[12px] text-fg-muted">{query.trim() !== "" ? text.noMatch : text.none}</p>
      ) : (
        // Two columns from 480 px on: the window is never narrower than 560 px,
        // and one card filling it would be taller than the window.
        <div className="grid grid-cols-1 gap-3 min-[480px]:grid-cols-2 xl:grid-cols-4">
          {shown.map((album) => (
            <ProjectCard
              key={album.id}
              album={album}
              selected={selection.isSelected(album.id)}
              onToggle={() => selection.toggle(album.id)}
              onDelete={() => setPendingDelete([album.id])}
            />
          ))}
        </div>
      )}
      {pendingDelete && (
        <ConfirmDialog
          title={many ? text.deleteManyTitle : text.deleteOneTitle}
          message={many ? text.deleteManyMessage(pendingDelete.length) : text.deleteOneMessage}
          confirmLabel={many ? text.deleteManyConfirm : strings.controls.confirm}
          cancelLabel={text.cancel}
          onConfirm={() => void confirmDelete()}
          onCancel={() => setPendingDelete(null)}
        />
      )}
      <CreateProjectDialog />
    </div>
  );
}
