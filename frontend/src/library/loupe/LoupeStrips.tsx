// The loupe's two strips of tiles: the filmstrip of the whole loupe order
// under the viewer, and the members of the shown photo's similar group at
// its left edge. Tiles are memoised: a step re-renders only the two tiles
// whose state changed.
import { memo, useEffect, useRef } from "react";
import { strings } from "../../app/strings";
import type { LibraryPhoto } from "../libraryRecords";
import type { UrlMap } from "../libraryStore";

const text = strings.loupe;

const FILM_TILE = 64;
const GROUP_TILE = 56;
const GROUP_GAP = 8;
const GROUP_VISIBLE = 10;
const GROUP_EDGE_SLACK = 2;

function tileOf(strip: HTMLElement, id: string): HTMLElement | undefined {
  return [...strip.children].find((el): el is HTMLElement => el instanceof HTMLElement && el.dataset.photoId === id);
}

type RunPart = "none" | "single" | "first" | "middle" | "last";

const runRounding: Record<RunPart, string> = {
  none: "rounded-[3px]",
  single: "rounded-[3px]",
  first: "rounded-l-[3px]",
  middle: "",
  last: "rounded-r-[3px]",
};

interface FilmTileProps {
  photo: LibraryPhoto;
  url: string | undefined;
  active: boolean;
  run: RunPart;
  onPick(id: string): void;
}

const FilmTile = memo(function FilmTile({ photo, url, active, run, onPick }: FilmTileProps) {
  const grouped = run !== "none";
  return (
    <div
      role="option"
      aria-selected={active}
      aria-label={photo.name}
      data-photo-id={photo.id}
      onClick={() => onPick(photo.id)}
      className={[
        "relative shrink-0 cursor-pointer overflow-hidden bg-[#1c1c1c]",
        runRounding[run],
        grouped || active ? "opacity-100" : "opacity-80 hover:opacity-100",
        active ? "outline outline-2 -outline-offset-2 outline-[#e5e5e5]" : "",
        grouped ? "border-y-2 border-[#8a8a8a]" : "",
        run === "first" || run === "single" ? "border-l-2" : "",
        run === "last" || run === "single" ? "border-r-2" : "",
      ].join(" ")}
      style={{ width: FILM_TILE, height: FILM_TILE }}
    >
      {url && <img src={url} alt="" loading="lazy" decoding="async" draggable={false} className="h-full w-full object-cover" />}
    </div>
  );
});

function runPart(index: number, order: LibraryPhoto[], members: ReadonlySet<string>): RunPart {
  const id = order[index].id;
  if (!members.has(id)) return "none";
  const before = index > 0 && members.has(order[index - 1].id);
  const after = index + 1 < order.length && members.has(order[index + 1].id);
  if (before && after) return "middle";
  if (before) return "last";
  if (after) return "first";
  return "single";
}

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
  useEffect(() => {
    const strip = stripRef.current;
    if (!strip || activeId === null) return;
    const tile = tileOf(strip, activeId);
    if (!tile) return;
    const left = tile.offsetLeft - (strip.clientWidth - tile.offsetWidth) / 2;
    strip.scrollTo?.({ left, behavior: "smooth" });
  }, [activeId]);
  return (
    <div
      ref={stripRef}
      role="listbox"
      aria-label={text.filmstrip}
      aria-orientation="horizontal"
      className="flex h-[76px] shrink-0 items-center gap-1 overflow-x-auto overflow-y-hidden bg-[#1c1c1c] px-2"
    >
      {order.map((photo, i) => (
        <FilmTile
          key={photo.id}
          photo={photo}
          url={thumbs[photo.filePath]}
          active={photo.id === activeId}
          run={runPart(i, order, groupMembers)}
          onPick={onPick}
        />
      ))}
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
  const stripRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const strip = stripRef.current;
    if (!strip || activeId === null) return;
    const tile = tileOf(strip, activeId);
    if (!tile) return;
    const top = tile.offsetTop - strip.scrollTop;
    const nearEdge = top <= GROUP_EDGE_SLACK || top + tile.offsetHeight >= strip.clientHeight - GROUP_EDGE_SLACK;
    if (nearEdge) tile.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  }, [activeId]);
  const maxHeight = GROUP_VISIBLE * GROUP_TILE + (GROUP_VISIBLE - 1) * GROUP_GAP;
  return (
    <div
      ref={stripRef}
      role="listbox"
      aria-label={text.similarGroup}
      aria-orientation="vertical"
      className="absolute left-2 top-1/2 z-10 flex -translate-y-1/2 flex-col overflow-y-auto"
      style={{ gap: GROUP_GAP, maxHeight }}
    >
      {members.map((photo) => {
        const active = photo.id === activeId;
        const url = thumbs[photo.filePath];
        return (
          <div
            key={photo.id}
            role="option"
            aria-selected={active}
            aria-label={photo.name}
            data-photo-id={photo.id}
            onClick={() => onPick(photo.id)}
            className={`shrink-0 cursor-pointer overflow-hidden rounded-[3px] bg-[#1c1c1c] ${
              active ? "outline outline-2 -outline-offset-2 outline-[#e5e5e5]" : "opacity-80 hover:opacity-100"
            }`}
            style={{ width: GROUP_TILE, height: GROUP_TILE }}
          >
            {url && <img src={url} alt="" loading="lazy" decoding="async" draggable={false} className="h-full w-full object-cover" />}
          </div>
        );
      })}
    </div>
  );
}
