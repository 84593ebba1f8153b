// The survey: the members of the active photo's similar group side by side,
// rated and flagged in place, with a hide button per tile, and a filmstrip of
// the whole album in loupe order to jump to another group.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toAssetUrl } from "../api/nativeClient";
import { useStore } from "../kit/store";
import { strings } from "../kit/strings";
import { MiddleTruncate } from "../kit/ui/MiddleTruncate";
import { useThumbnailRequestQueue } from "../photos/browser/useThumbnailRequestQueue";
import type { LibraryPhoto } from "../photos/libraryRecords";
import { libraryStore, selectActiveAlbumId, selectThumbUrls } from "../photos/libraryStore";
import { isEditableTarget } from "../kit/isEditableTarget";
import { CullCardBar } from "./CullControls";
import type { SceneGroupIndex } from "./cullList";
import type { CullOverrides } from "./cullOverrides";
import {
  EMPTY_SURVEY,
  hideFromSurvey,
  loupeOrder,
  runPosition,
  shownTiles,
  surveyFollow,
  surveyHeaderText,
  surveyMembers,
  thumbnailWindow,
  tileCaption,
  type SurveyState,
} from "./surveyLogic";

const text = strings.survey;
const VISIBLE_TILES = 4;
const TILE_GAP = 12;
const EDGE_SLACK = 2;

export interface SurveyViewProps {
  photos: readonly LibraryPhoto[];
  activePhotoId: string | null;
  sceneIndex: SceneGroupIndex;
  onActivePhotoIdChange(photoId: string): void;
  onBackToGrid(): void;
  cullControls: CullOverrides | null;
}

function SurveyTile({
  photo,
  active,
  thumbUrl,
  controls,
  onSelect,
  onHide,
}: {
  photo: LibraryPhoto;
  active: boolean;
  thumbUrl: string | undefined;
  controls: CullOverrides | null;
  onSelect(): void;
  onHide(): void;
}) {
  const caption = tileCaption(photo.name);
  return (
    <div
      data-photo-id={photo.id}
      data-active={active}
      className={`relative flex min-h-0 min-w-0 flex-col overflow-hidden rounded ${active ? "border border-[#e5e5e5] ring-1 ring-[#e5e5e5]/60" : "border border-transparent"}`}
    >
      <div className="flex h-5 shrink-0 items-center gap-1 px-1 text-[11px] text-fg-2">
        <MiddleTruncate text={caption.base} title={photo.name} className="flex-1" />
        {caption.ext && <span className="shrink-0 text-fg-muted">{caption.ext}</span>}
      </div>
      <div
        className="relative flex min-h-0 flex-1 cursor-pointer items-center justify-center"
        style={{ background: active ? "#324732" : "#111111" }}
        onClick={onSelect}
      >
        {thumbUrl ? (
          <img src={thumbUrl} alt={photo.name} draggable={false} className="max-h-full max-w-full object-contain" />
        ) : (
          <span className="text-fg-muted">{text.loading}</span>
        )}
        <button
          type="button"
          aria-label={text.hide}
          title={text.hide}
          className="absolute right-1 top-1 flex h-5 w-5 items-center justify-center rounded-full bg-black/70 text-[11px] text-fg hover:bg-black"
          onClick={(event) => {
            event.stopPropagation();
            onHide();
          }}
        >
          ×
        </button>
      </div>
      {controls ? <CullCardBar overrides={controls} photoId={photo.id} /> : <div className="h-6 shrink-0" />}
    </div>
  );
}

export function SurveyView(props: SurveyViewProps) {
  const { photos, activePhotoId, sceneIndex, onActivePhotoIdChange, onBackToGrid } = props;
  const thumbs = useStore(libraryStore, selectThumbUrls);
  const queue = useThumbnailRequestQueue(useStore(libraryStore, selectActiveAlbumId));
  const [survey, setSurvey] = useState<SurveyState>(EMPTY_SURVEY);
  const current = surveyFollow(survey, sceneIndex, activePhotoId);
  if (current !== survey) setSurvey(current);

  const order = useMemo(() => loupeOrder(photos, sceneIndex), [photos, sceneIndex]);
  const byId = useMemo(() => new Map(photos.map((p) => [p.id, p])), [photos]);
  const inList = useMemo(() => new Set(photos.map((p) => p.id)), [photos]);
  const members = useMemo(() => surveyMembers(sceneIndex, activePhotoId), [sceneIndex, activePhotoId]);
  const shown = useMemo(() => shownTiles(members, current.hidden, inList), [members, current.hidden, inList]);
  const memberSet = useMemo(() => new Set(members), [members]);

  const select = useCallback(
    (photoId: string) => {
      setSurvey((s) => surveyFollow(s, sceneIndex, photoId));
      onActivePhotoIdChange(photoId);
    },
    [sceneIndex, onActivePhotoIdChange],
  );
  const hide = (photoId: string) => {
    const next = hideFromSurvey(current, members, inList, photoId, activePhotoId);
    setSurvey(next.state);
    if (next.activePhotoId !== null && next.activePhotoId !== activePhotoId) onActivePhotoIdChange(next.activePhotoId);
  };

  useEffect(() => {
    if (!queue) return;
    const paths = [...shown.map((id) => byId.get(id)?.filePath), ...thumbnailWindow(order, activePhotoId).map((p) => p.filePath)];
    queue.queuePaths(paths.filter((p): p is string => typeof p === "string"));
  }, [queue, shown, byId, order, activePhotoId]);

  // Left and Right through the loupe order (clamped), Escape back to the grid.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey || isEditableTarget(event.target)) return;
      if (event.key === "Escape") {
        event.preventDefault();
        onBackToGrid();
        return;
      }
      if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
      const at = order.findIndex((p) => p.id === activePhotoId);
      const to = at + (event.key === "ArrowRight" ? 1 : -1);
      if (at < 0 || to < 0 || to >= order.length) return;
      event.preventDefault();
      select(order[to].id);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [order, activePhotoId, select, onBackToGrid]);

  const tile = (id: string) => {
    const photo = byId.get(id)!;
    return (
      <SurveyTile
        key={id}
        photo={photo}
        active={id === activePhotoId}
        thumbUrl={thumbs[photo.filePath]}
        controls={props.cullControls}
        onSelect={() => select(id)}
        onHide={() => hide(id)}
      />
    );
  };

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="survey-view">
      <div className="flex h-7 shrink-0 items-center justify-end px-3 text-[12px] text-fg-2" data-testid="survey-header">
        {surveyHeaderText(sceneIndex, activePhotoId, shown.length)}
      </div>
      <div className="relative min-h-0 flex-1 px-3 pb-2">
        {shown.length === 0 ? (
          <div className="flex h-full items-center justify-center text-[12px] text-fg-muted">{text.empty}</div>
        ) : shown.length <= VISIBLE_TILES ? (
          <div
            className={`grid h-full ${shown.length === 4 ? "grid-cols-2 xl:grid-cols-4" : ""}`}
            style={{ gap: TILE_GAP, gridTemplateColumns: shown.length < 4 ? `repeat(${shown.length}, minmax(0, 1fr))` : undefined }}
          >
            {shown.map(tile)}
          </div>
        ) : (
          <ScrollingTiles ids={shown} activePhotoId={activePhotoId} render={tile} />
        )}
      </div>
      <Filmstrip order={order} activePhotoId={activePhotoId} members={memberSet} thumbs={thumbs} onSelect={select} />
    </div>
  );
}

function ScrollingTiles({ ids, activePhotoId, render }: { ids: string[]; activePhotoId: string | null; render(id: string): ReactNode }) {
  const strip = useRef<HTMLDivElement | null>(null);
  const [ends, setEnds] = useState({ atStart: true, atEnd: false });
  const measure = useCallback(() => {
    const el = strip.current;
    if (!el) return;
    setEnds({ atStart: el.scrollLeft <= EDGE_SLACK, atEnd: el.scrollLeft + el.clientWidth >= el.scrollWidth - EDGE_SLACK });
  }, []);
  useLayoutEffect(() => {
    measure();
    const el = strip.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [measure, ids]);
  useEffect(() => {
    const el = strip.current;
    const active = el?.querySelector<HTMLElement>(`[data-photo-id="${activePhotoId}"]`);
    if (!el || !active) return;
    const left = active.offsetLeft - el.offsetLeft;
    if (left < el.scrollLeft + EDGE_SLACK || left + active.offsetWidth > el.scrollLeft + el.clientWidth - EDGE_SLACK) {
      el.scrollTo?.({ left, behavior: "smooth" });
    }
  }, [activePhotoId]);
  const scrollBy = (direction: 1 | -1) => {
    const el = strip.current;
    if (!el) return;
    el.scrollBy?.({ left: direction * ((el.clientWidth - 3 * TILE_GAP) / VISIBLE_TILES + TILE_GAP), behavior: "smooth" });
  };
  const arrow = (direction: 1 | -1, label: string, disabled: boolean) => (
    <button
      type="button"
      aria-label={label}
      disabled={disabled}
      className={`absolute top-1/2 z-10 flex h-8 w-8 -translate-y-1/2 items-center justify-center rounded-full bg-black/70 text-fg ${direction < 0 ? "left-1" : "right-1"} ${disabled ? "opacity-30" : ""}`}
      onClick={() => scrollBy(direction)}
    >
      {direction < 0 ? "‹" : "›"}
    </button>
  );
  return (
    <>
      {arrow(-1, text.scrollLeft, ends.atStart)}
      <div
        ref={strip}
        onScroll={measure}
        className="flex h-full overflow-x-auto [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
        style={{ gap: TILE_GAP }}
      >
        {ids.map((id) => (
          <div key={id} className="flex h-full shrink-0" style={{ width: `calc((100% - ${3 * TILE_GAP}px) / ${VISIBLE_TILES})` }}>
            {render(id)}
          </div>
        ))}
      </div>
      {arrow(1, text.scrollRight, ends.atEnd)}
    </>
  );
}

const RUN_ROUNDING: Record<string, string> = {
  single: "rounded",
  first: "rounded-l",
  middle: "",
  last: "rounded-r",
};

function Filmstrip({
  order,
  activePhotoId,
  members,
  thumbs,
  onSelect,
}: {
  order: readonly LibraryPhoto[];
  activePhotoId: string | null;
  members: ReadonlySet<string>;
  thumbs: Readonly<Record<string, string>>;
  onSelect(photoId: string): void;
}) {
  const strip = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const el = strip.current;
    const active = el?.querySelector<HTMLElement>(`[data-photo-id="${activePhotoId}"]`);
    if (!el || !active) return;
    el.scrollTo?.({ left: active.offsetLeft - el.clientWidth / 2 + active.offsetWidth / 2, behavior: "smooth" });
  }, [activePhotoId, members]);
  return (
    <div ref={strip} role="listbox" aria-label={text.filmstrip} className="flex h-[72px] shrink-0 items-center overflow-x-auto px-3">
      {order.map((photo, index) => {
        const run = runPosition(order, index, members);
        const active = photo.id === activePhotoId;
        const outline = run !== null ? `border-y-2 border-[#e5e5e5] ${run === "first" || run === "single" ? "border-l-2" : ""} ${run === "last" || run === "single" ? "border-r-2" : ""} ${RUN_ROUNDING[run]}` : active ? "rounded border-2 border-[#e5e5e5]" : "border-2 border-transparent opacity-70 hover:opacity-100";
        const url = thumbs[photo.filePath] ?? toAssetUrl(photo.previewPath);
        return (
          <button
            key={photo.id}
            type="button"
            role="option"
            aria-selected={active}
            aria-label={photo.name}
            data-photo-id={photo.id}
            className={`h-14 w-14 shrink-0 overflow-hidden bg-[#111111] ${outline}`}
            onClick={() => onSelect(photo.id)}
          >
            {url && <img src={url} alt="" draggable={false} className="h-full w-full object-cover" />}
          </button>
        );
      })}
    </div>
  );
}
