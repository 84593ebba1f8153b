// The virtualised thumbnail grid: only the visible rows and four on each side
// are in the page, every row of one fixed height, so nothing is measured. It
// asks the thumbnail queue for the first photos of a new list and then for
// whatever rows are rendered or visible.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useStore } from "../../kit/store";
import type { LibraryPhoto } from "../libraryRecords";
import { libraryStore, selectThumbUrls } from "../libraryStore";
import { FIRST_BATCH, GRID_GAP, OVERSCAN_ROWS, gridLayout, rowSpan, visibleRows } from "./gridGeometry";
import { PhotoCard, type PhotoCardHandlers } from "./PhotoCard";
import type { ThumbnailRequestQueue } from "./thumbnailRequestQueue";
import { useVirtualRows } from "./virtualRows";

export interface GroupMeta {
  groupId: string;
  groupSize: number;
}

export type EmptyVariant = "plain" | "no-images";

export interface PhotoGridProps {
  photos: LibraryPhoto[];
  columns: number;
  showFileName: boolean;
  showFileExt: boolean;
  queue: ThumbnailRequestQueue | null;
  focusedPhotoId?: string | null;
  isPhotoSelected?(id: string): boolean;
  onPhotoClick?(photo: LibraryPhoto): void;
  onPhotoCtrlClick?(photo: LibraryPhoto): void;
  onPhotoDoubleClick?(photo: LibraryPhoto): void;
  groupMetaByPhotoId?: Readonly<Record<string, GroupMeta>>;
  onGroupBadgeClick?(photo: LibraryPhoto): void;
  // The strip under each card (its presence adds 24 px to every row), the
  // card's background and its top-left badges. Give stable functions: a new
  // one renders every visible card again.
  renderControls?(photo: LibraryPhoto): ReactNode;
  cardBackground?(photo: LibraryPhoto): string | undefined;
  renderBadges?(photo: LibraryPhoto): ReactNode;
  emptyMessage?: string;
  emptyVariant?: EmptyVariant;
  // Told the columns shown whenever they change (fewer than `columns` when
  // the cards would not fit the width).
  onColumnsShown?(columns: number): void;
}

function EmptyGrid({ message, variant }: { message?: string; variant: EmptyVariant }) {
  if (variant === "no-images") {
    return (
      <div className="flex h-full items-center justify-center p-6">
        <div className="flex flex-col items-center gap-3 rounded-card bg-surface-2 px-8 py-6 text-center">
          <svg width={32} height={32} viewBox="0 0 24 24" fill="none" stroke="#8a8a8a" strokeWidth={1.5} aria-hidden="true">
            <rect x="3" y="5" width="18" height="14" rx="2" />
            <path d="M4 18l5-5 4 4 3-3 4 4M3 3l18 18" />
          </svg>
          <h3 className="text-[13px] text-fg">{message || "No images to show!"}</h3>
        </div>
      </div>
    );
  }
  return (
    <div className="flex h-full items-center justify-center p-6">
      <p className="rounded-card border border-dashed border-line px-6 py-8 text-center text-[12px] text-fg-muted">
        {message || "No photos to show in this view."}
      </p>
    </div>
  );
}

interface GridRowProps {
  index: number;
  start: number;
  size: number;
  photos: LibraryPhoto[];
  columns: number;
  thumbs: Readonly<Record<string, string>>;
  mediaBox: number;
  showFileName: boolean;
  showFileExt: boolean;
  selectedOf(id: string): boolean;
  focusedPhotoId: string | null;
  groupMetaByPhotoId?: Readonly<Record<string, GroupMeta>>;
  cardBackground?(photo: LibraryPhoto): string | undefined;
  renderBadges?(photo: LibraryPhoto): ReactNode;
  renderControls?(photo: LibraryPhoto): ReactNode;
  handlers: PhotoCardHandlers;
  interactive: boolean;
}

// One row of cards. Memoised on plain inputs, so a scroll that brings a row in
// renders that row alone.
const GridRow = memo(function GridRow(props: GridRowProps) {
  const { index, columns, focusedPhotoId } = props;
  return (
    <div
      role="row"
      data-row={index}
      className="absolute left-0 top-0 grid w-full"
      style={{
        height: props.size,
        transform: `translateY(${props.start}px)`,
        gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
        columnGap: GRID_GAP,
      }}
    >
      {props.photos.slice(index * columns, (index + 1) * columns).map((photo) => (
        <PhotoCard
          key={photo.id}
          photo={photo}
          thumbUrl={props.thumbs[photo.filePath]}
          mediaBox={props.mediaBox}
          showFileName={props.showFileName}
          showFileExt={props.showFileExt}
          selected={props.selectedOf(photo.id)}
          focused={photo.id === focusedPhotoId}
          groupSize={props.groupMetaByPhotoId?.[photo.id]?.groupSize}
          background={props.cardBackground?.(photo)}
          renderBadges={props.renderBadges}
          renderControls={props.renderControls}
          handlers={props.handlers}
          interactive={props.interactive}
        />
      ))}
    </div>
  );
});

export function PhotoGrid(props: PhotoGridProps) {
  const { photos, queue, focusedPhotoId = null, onColumnsShown } = props;
  const thumbs = useStore(libraryStore, selectThumbUrls);
  const [scrollElement, setScrollElement] = useState<HTMLDivElement | null>(null);
  const [area, setArea] = useState({ width: 0, height: 0 });

  useEffect(() => {
    if (!scrollElement) return;
    const read = () => {
      const { clientWidth: width, clientHeight: height } = scrollElement;
      setArea((a) => (a.width === width && a.height === height ? a : { width, height }));
    };
    read();
    if (typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(read);
    observer.observe(scrollElement);
    return () => observer.disconnect();
  }, [scrollElement]);

  const strips = { nameStrip: props.showFileName || props.showFileExt, cullControls: props.renderControls !== undefined };
  const { columns, mediaBox, rowSize } = gridLayout(area.width, area.height, props.columns, strips);
  useEffect(() => onColumnsShown?.(columns), [onColumnsShown, columns]);
  const rows = Math.ceil(photos.length / columns);
  const virtual = useVirtualRows({ count: rows, scrollElement, estimateSize: rowSize, overscan: OVERSCAN_ROWS });
  const { measure, scrollToIndex, lastScrollPosition } = virtual;
  useEffect(() => measure(), [measure, rowSize, rows, columns]);

  // The parent's handlers may change on every render; the cards get stable ones.
  const latest = useRef(props);
  latest.current = props;
  const handlers = useMemo<PhotoCardHandlers>(
    () => ({
      onClick: (p) => latest.current.onPhotoClick?.(p),
      onCtrlClick: (p) => (latest.current.onPhotoCtrlClick ?? latest.current.onPhotoClick)?.(p),
      onDoubleClick: (p) => latest.current.onPhotoDoubleClick?.(p),
      onGroupBadgeClick: (p) => latest.current.onGroupBadgeClick?.(p),
      onThumbnailError: (p) => latest.current.queue?.retryFailed(p.filePath) ?? false,
    }),
    [],
  );
  const interactive = Boolean(props.onPhotoClick || props.onPhotoCtrlClick || props.onPhotoDoubleClick);

  // A new album or list: its first photos at once.
  useEffect(() => {
    if (!queue || photos.length === 0) return;
    queue.queuePaths(photos.slice(0, FIRST_BATCH).map((p) => p.filePath));
  }, [queue, photos]);

  // Then the rendered rows, widened to what the scroll position shows.
  const firstRendered = virtual.items[0]?.index ?? -1;
  const lastRendered = virtual.items[virtual.items.length - 1]?.index ?? -1;
  useEffect(() => {
    if (!queue || rows === 0) return;
    let first = firstRendered;
    let last = lastRendered;
    // The position the virtualiser last read: reading the container here,
    // just after a render, would force a layout every time rows change.
    const at = lastScrollPosition();
    const seen = at ? visibleRows(at.scrollTop, at.clientHeight, rowSize, rows) : null;
    if (seen) {
      first = first < 0 ? seen.first : Math.min(first, seen.first);
      last = Math.max(last, seen.last);
    }
    if (first < 0 || last < first) return;
    const [start, end] = rowSpan({ first, last }, columns, photos.length);
    queue.queuePaths(photos.slice(start, end).map((p) => p.filePath));
  }, [queue, photos, columns, rowSize, rows, lastScrollPosition, firstRendered, lastRendered]);

  // The focused photo's row comes into view with the least movement.
  useEffect(() => {
    if (focusedPhotoId === null) return;
    const index = latest.current.photos.findIndex((p) => p.id === focusedPhotoId);
    if (index >= 0) scrollToIndex(Math.floor(index / columns));
  }, [focusedPhotoId, columns, scrollToIndex]);

  const selectedOf = useCallback((id: string) => props.isPhotoSelected?.(id) ?? false, [props.isPhotoSelected]);

  if (photos.length === 0) {
    return (
      <div className="photo-grid h-full">
        <EmptyGrid message={props.emptyMessage} variant={props.emptyVariant ?? "plain"} />
      </div>
    );
  }
  return (
    <div ref={setScrollElement} className="photo-grid h-full overflow-y-auto" data-testid="photo-grid" tabIndex={-1}>
      <div className="relative w-full" style={{ height: virtual.totalSize }}>
        {virtual.items.map((row) => (
          <GridRow
            key={row.key}
            index={row.index}
            start={row.start}
            size={row.size}
            photos={photos}
            columns={columns}
            thumbs={thumbs}
            mediaBox={mediaBox}
            showFileName={props.showFileName}
            showFileExt={props.showFileExt}
            selectedOf={selectedOf}
            focusedPhotoId={focusedPhotoId}
            groupMetaByPhotoId={props.groupMetaByPhotoId}
            cardBackground={props.cardBackground}
            renderBadges={props.renderBadges}
            renderControls={props.renderControls}
            handlers={handlers}
            interactive={interactive}
          />
        ))}
      </div>
    </div>
  );
}
