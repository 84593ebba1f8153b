// The loupe's two strips of tiles: the filmstrip of the whole loupe order
// under the viewer, and the members of the shown photo's similar group at
// its left edge. Tiles are memoised: a step re-renders only the two tiles
// whose state changed.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { strings } from "../../kit/strings";
import type { LibraryPhoto } from "../libraryRecords";
import type { UrlMap } from "../libraryStore";
import { runPosition, type RunPosition } from "./loupeOrder";

const text = strings.loupe;

const FILM_TILE = 64;
const GROUP_TILE = 56;
const GROUP_GAP = 8;
const GROUP_VISIBLE = 10;
const GROUP_EDGE_SLACK = 2;

function tileOf(strip: HTMLElement, id: string): HTMLElement | undefined {
  return [...strip.children].find((el): el is HTMLElement => el instanceof HTMLElement && el.dataset.photoId === id);
}

type RunPart = NonNullable<RunPosition> | "none";

const runRounding: Record<RunPart, string> = {
  none: "rounded-[3px]",
  single: "rounded-[3px]",
  first: "rounded-l-[3px]",
  middle: "",
  last: "rounded-r-[3px]",
};

interface TileProps {
  photo: LibraryPhoto;
  url: string | undefined;
  size: number;
  active: boolean;
  // Rounding, opacity and, in the filmstrip, the group run's border.
  look: string;
  onPick(id: string): void;
}

const Tile = memo(function Tile({ photo, url, size, active, look, onPick }: TileProps) {
  return (
    <div
      role="option"
      aria-selected={active}
      aria-label={photo.name}
      data-photo-id={photo.id}
      onClick={() => onPick(photo.id)}
      className={`relative shrink-0 cursor-pointer overflow-hidden bg-[#1c1c1c] ${look} ${
        active ? "outline outline-2 -outline-offset-2 outline-[#e5e5e5]" : ""
      }`}
      style={{ width: size, height: size }}
    >
      {url && <img src={url} alt="" loading="lazy" decoding="async" draggable={false} className="h-full w-full object-cover" />}
    </div>
  );
});

function filmLook(run: RunPart, active: boolean): string {
  const grouped = run !== "none";
  return [
    runRounding[run],
    grouped || active ? "opacity-100" : "opacity-80 hover:opacity-100",
    grouped ? "border-y-2 border-[#8a8a8a]" : "",
    run === "first" || run === "single" ? "border-l-2" : "",
    run === "last" || run === "single" ? "border-r-2" : "",
  ].join(" ");
}

// Brings the active photo's tile into view when it changes.
function useActiveTileScroll(activeId: string | null, scroll: (strip: HTMLDivElement, tile: HTMLElement) => void) {
  const stripRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const strip = stripRef.current;
    const tile = strip && activeId !== null ? tileOf(strip, activeId) : undefined;
    if (strip && tile) scroll(strip, tile);
  }, [activeId]);
  return stripRef;
}

const FILM_GAP = 4;
const FILM_PITCH = FILM_TILE + FILM_GAP;
const FILM_PAD = 8;
const FILM_OVERSCAN = 12;
// Until the strip is measured, a wide window's worth of tiles.
const FILM_UNMEASURED_WIDTH = 1600;

// Tiles from..to (inclusive) beside the tiles around the active one, which
// must exist while a smooth scroll is still on its way to them.
function filmIndexes(count: number, left: number, width: number, active: number): number[] {
  const first = Math.max(0, Math.floor((left - FILM_PAD) / FILM_PITCH) - FILM_OVERSCAN);
  const last = Math.min(count - 1, Math.ceil((left + width) / FILM_PITCH) + FILM_OVERSCAN);
  const shown = new Set<number>();
  for (let i = first; i <= last; i++) shown.add(i);
  if (active >= 0) {
    for (let i = Math.max(0, active - FILM_OVERSCAN); i <= Math.min(count - 1, active + FILM_OVERSCAN); i++) shown.add(i);
  }
  return [...shown].sort((a, b) => a - b);
}

// The whole loupe order, one fixed-size tile each; only the tiles in view
// (and around the active one) are in the page, so a 5,000-photo album costs
// what a 40-photo one does.
export function Filmstrip({
  order,
  activeId,
  groupMembers,
  thumbs,
  onPick,
}: {
  order: LibraryPhoto[];
  activeId: string | null;
  groupMembers: ReadonlySet<string>;
  thumbs: UrlMap;
  onPick(id: string): void;
}) {
  const stripRef = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ left: 0, width: 0 });
  const measure = () => {
    const strip = stripRef.current;
    if (strip) setView((old) => (old.left === strip.scrollLeft && old.width === strip.clientWidth ? old : { left: strip.scrollLeft, width: strip.clientWidth }));
  };
  useLayoutEffect(() => {
    const strip = stripRef.current;
    measure();
    if (!strip || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(strip);
    return () => observer.disconnect();
  }, []);

  const activeIndex = useMemo(() => (activeId === null ? -1 : order.findIndex((p) => p.id === activeId)), [order, activeId]);
  useEffect(() => {
    const strip = stripRef.current;
    if (!strip || activeIndex < 0) return;
    const left = FILM_PAD + activeIndex * FILM_PITCH - (strip.clientWidth - FILM_TILE) / 2;
    strip.scrollTo?.({ left: Math.max(0, left), behavior: "smooth" });
  }, [activeIndex]);

  const indexes = filmIndexes(order.length, view.left, view.width || FILM_UNMEASURED_WIDTH, activeIndex);
  return (
    <div
      ref={stripRef}
      role="listbox"
      aria-label={text.filmstrip}
      aria-orientation="horizontal"
      onScroll={measure}
      className="relative h-[76px] shrink-0 overflow-x-auto overflow-y-hidden bg-[#1c1c1c]"
    >
      <div className="relative h-full" style={{ width: FILM_PAD * 2 + order.length * FILM_PITCH - FILM_GAP }}>
        {indexes.map((i) => {
          const photo = order[i];
          const active = i === activeIndex;
          return (
            <div key={photo.id} className="absolute" style={{ left: FILM_PAD + i * FILM_PITCH, top: (76 - FILM_TILE) / 2 }}>
              <Tile
                photo={photo}
                url={thumbs[photo.filePath]}
                size={FILM_TILE}
                active={active}
                look={filmLook(runPosition(order, i, groupMembers) ?? "none", active)}
                onPick={onPick}
              />
            </div>
          );
        })}
      </div>
    </div>
  );
}

export function GroupStrip({
  members,
  activeId,
  thumbs,
  onPick,
}: {
  members: LibraryPhoto[];
  activeId: string | null;
  thumbs: UrlMap;
  onPick(id: string): void;
}) {
  const stripRef = useActiveTileScroll(activeId, (strip, tile) => {
    const top = tile.offsetTop - strip.scrollTop;
    const nearEdge = top <= GROUP_EDGE_SLACK || top + tile.offsetHeight >= strip.clientHeight - GROUP_EDGE_SLACK;
    if (nearEdge) tile.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  });
  const maxHeight = GROUP_VISIBLE * GROUP_TILE + (GROUP_VISIBLE - 1) * GROUP_GAP;
  return (
    <div
      ref={stripRef}
      role="listbox"
      aria-label={text.similarGroup}
      aria-orientation="vertical"
      className="absolute left-2 top-1/2 z-10 flex -translate-y-1/2 flex-col overflow-y-auto"
      // Within the viewer, however low the window.
      style={{ gap: GROUP_GAP, maxHeight: `min(${maxHeight}px, calc(100% - 16px))` }}
    >
      {members.map((photo) => {
        const active = photo.id === activeId;
        return (
          <Tile
            key={photo.id}
            photo={photo}
            url={thumbs[photo.filePath]}
            size={GROUP_TILE}
            active={active}
            look={`rounded-[3px] ${active ? "" : "opacity-80 hover:opacity-100"}`}
            onPick={onPick}
          />
        );
      })}
    </div>
  );
}
