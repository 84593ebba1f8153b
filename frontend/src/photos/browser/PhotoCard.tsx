// One photo of the grid: an optional name strip, the thumbnail in its box
// (fading in once loaded), the group badge, and an optional slot under the box
// for the parent's controls. Memoised: it renders again only when its own
// inputs change, so a store update touches just the cards it concerns.
import { memo, useState, type MouseEvent, type ReactNode } from "react";
import { MiddleTruncate } from "../../kit/ui/MiddleTruncate";
import type { LibraryPhoto } from "../libraryRecords";
import { CONTROL_STRIP, NAME_STRIP, splitFileName } from "./gridGeometry";

export const DEFAULT_CARD_BACKGROUND = "#1c1c1c";

export interface PhotoCardHandlers {
  onClick?(photo: LibraryPhoto): void;
  onCtrlClick?(photo: LibraryPhoto): void;
  onDoubleClick?(photo: LibraryPhoto): void;
  onGroupBadgeClick?(photo: LibraryPhoto): void;
  // A thumbnail that failed to load; true when it will be asked for again.
  onThumbnailError?(photo: LibraryPhoto): boolean;
}

export interface PhotoCardProps {
  photo: LibraryPhoto;
  thumbUrl: string | undefined;
  mediaBox: number;
  showFileName: boolean;
  showFileExt: boolean;
  selected: boolean;
  focused: boolean;
  groupSize?: number;
  background?: string;
  // Top-left badges and the strip under the box, drawn by the parent.
  renderBadges?(photo: LibraryPhoto): ReactNode;
  renderControls?(photo: LibraryPhoto): ReactNode;
  handlers: PhotoCardHandlers;
  interactive: boolean;
}

function StackIcon() {
  return (
    <svg width={10} height={10} viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth={1.5} aria-hidden="true">
      <rect x="2" y="5" width="9" height="9" rx="1" />
      <path d="M5 2h8a1 1 0 011 1v8" />
    </svg>
  );
}

function PlaceholderIcon({ pulse }: { pulse: boolean }) {
  return (
    <svg
      data-testid="thumb-placeholder"
      className={pulse ? "animate-pulse" : ""}
      width={24}
      height={24}
      viewBox="0 0 24 24"
      fill="none"
      stroke="#5a5a5a"
      strokeWidth={1.5}
      aria-hidden="true"
    >
      <rect x="3" y="5" width="18" height="14" rx="2" />
      <circle cx="9" cy="10" r="1.5" />
      <path d="M4 18l5-5 4 4 3-3 4 4" />
    </svg>
  );
}

function borderColor(selected: boolean, focused: boolean): string {
  if (selected) return "#e5e5e5";
  if (focused) return "#8a8a8a";
  return "transparent";
}

function PhotoCardView(props: PhotoCardProps) {
  const { photo, thumbUrl, mediaBox, showFileName, showFileExt, selected, focused, groupSize, handlers } = props;
  const [failedUrl, setFailedUrl] = useState<string | null>(null);
  const { stem, ext } = splitFileName(photo.name);
  const nameStrip = showFileName || (showFileExt && ext !== "");
  const url = thumbUrl && thumbUrl !== failedUrl ? thumbUrl : undefined;

  const click = (event: MouseEvent) => {
    if ((event.ctrlKey || event.metaKey) && handlers.onCtrlClick) handlers.onCtrlClick(photo);
    else handlers.onClick?.(photo);
  };
  const contextMenu = (event: MouseEvent) => {
    if (!event.ctrlKey || !handlers.onCtrlClick) return;
    event.preventDefault();
    handlers.onCtrlClick(photo);
  };

  return (
    <div
      className="photo-card flex min-w-0 flex-col"
      data-photo-id={photo.id}
      aria-selected={selected}
      style={{ cursor: props.interactive ? "pointer" : undefined }}
      onClick={click}
      onContextMenu={contextMenu}
      onDoubleClick={() => handlers.onDoubleClick?.(photo)}
    >
      {nameStrip && (
        <div className="flex items-center gap-1 px-1 text-[11px] text-fg-2" style={{ height: NAME_STRIP }} title={photo.name}>
          {showFileName && <MiddleTruncate text={stem} title={photo.name} className="flex-1" />}
          {showFileExt && ext && <span className="ml-auto shrink-0 text-fg-muted">{ext}</span>}
        </div>
      )}
      <div
        className="relative flex items-center justify-center overflow-hidden"
        style={{ height: mediaBox, padding: 8, background: props.background ?? DEFAULT_CARD_BACKGROUND }}
      >
        {url ? (
          <img
            key={url}
            src={url}
            alt={photo.name}
            loading="eager"
            decoding="async"
            draggable={false}
            className="max-h-full max-w-full object-contain opacity-0 transition-opacity duration-[120ms] ease-out data-[loaded]:opacity-100"
            style={{ border: `1px solid ${borderColor(selected, focused)}` }}
            // Set on the element itself: a load costs no render of the card.
            onLoad={(event) => event.currentTarget.setAttribute("data-loaded", "")}
            onError={() => {
              if (!handlers.onThumbnailError?.(photo)) setFailedUrl(url);
            }}
          />
        ) : (
          <div
            className="flex h-full w-full items-center justify-center"
            style={{ border: `1px solid ${borderColor(selected, focused)}` }}
          >
            <PlaceholderIcon pulse={failedUrl === null} />
          </div>
        )}
        {props.renderBadges && <div className="absolute left-1 top-1">{props.renderBadges(photo)}</div>}
        {groupSize !== undefined && groupSize > 1 && (
          <button
            type="button"
            className="absolute right-1 top-1 flex items-center gap-0.5 rounded bg-black/70 px-1 text-[10px] text-fg"
            title={`${groupSize - 1} more similar images found`}
            aria-label={`${groupSize - 1} more similar images found`}
            onClick={(event) => {
              event.stopPropagation();
              handlers.onGroupBadgeClick?.(photo);
            }}
            onDoubleClick={(event) => event.stopPropagation()}
          >
            <StackIcon />
            {groupSize}
          </button>
        )}
      </div>
      {props.renderControls && <div style={{ height: CONTROL_STRIP }}>{props.renderControls(photo)}</div>}
    </div>
  );
}

export const PhotoCard = memo(PhotoCardView);
