// The import view: the album's photos as they are indexed, under the import
// banner, with their count in the footer.
import { useMemo } from "react";
import { useAlbumPhotoViewMode } from "../app/AlbumPhotoViewMode";
import { useStore } from "../app/store";
import { strings } from "../app/strings";
import { useWorkspaceChrome } from "../app/WorkspaceChrome";
import { ImportBanner } from "./ImportBanner";
import type { LibraryPhoto } from "./libraryRecords";
import { libraryStore, selectImportProgress, selectThumbUrls } from "./libraryStore";
import { filterPhotosBySearch, sortPhotos } from "./photoOrder";

const text = strings.album;

function PhotoTile({ photo, url }: { photo: LibraryPhoto; url: string | undefined }) {
  return (
    <figure className="flex min-w-0 flex-col gap-1" data-testid="photo-tile">
      <div className="aspect-square overflow-hidden rounded-control bg-surface-2">
        {url && <img src={url} alt={photo.name} loading="lazy" className="h-full w-full object-contain" />}
      </div>
      <figcaption className="truncate text-[11px] text-fg-2">{photo.name}</figcaption>
    </figure>
  );
}

export function ImportView({ albumId, photos }: { albumId: string; photos: LibraryPhoto[] }) {
  const { searchQuery } = useWorkspaceChrome();
  const { sortField, sortReverse, gridColumns } = useAlbumPhotoViewMode();
  const progress = useStore(libraryStore, selectImportProgress(albumId));
  const thumbs = useStore(libraryStore, selectThumbUrls);
  const listed = useMemo(
    () => sortPhotos(filterPhotosBySearch(photos, searchQuery), { field: sortField, reverse: sortReverse }),
    [photos, searchQuery, sortField, sortReverse],
  );

  const empty = searchQuery.trim() !== "" ? text.noMatch : progress?.status === "running" ? text.appearing : text.noPhotos;
  return (
    <div className="flex h-full min-h-0 flex-col gap-3">
      <ImportBanner progress={progress} />
      <section aria-label={text.importedPhotos} className="min-h-0 flex-1 overflow-y-auto">
        {listed.length === 0 ? (
          <p className="py-8 text-center text-[12px] text-fg-muted">{empty}</p>
        ) : (
          <div className="grid gap-2" style={{ gridTemplateColumns: `repeat(${gridColumns}, minmax(0, 1fr))` }}>
            {listed.map((photo) => (
              <PhotoTile key={photo.id} photo={photo} url={thumbs[photo.filePath]} />
            ))}
          </div>
        )}
      </section>
      <footer className="flex h-9 shrink-0 items-center justify-end border-t border-line text-[11px] text-fg-muted">
        {text.photoCount(listed.length)}
      </footer>
    </div>
  );
}
