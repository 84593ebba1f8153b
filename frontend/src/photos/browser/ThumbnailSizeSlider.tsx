// The grid's thumbnail size: a small wedge that grows to the right with a thin
// thumb at the value; pointer and arrow keys set it, and only in grid mode.
import { useRef, type KeyboardEvent, type PointerEvent } from "react";
import { useAlbumPhotoViewMode } from "../../kit/AlbumPhotoViewMode";

const WIDTH = 112;
const HEIGHT = 18;
const STEP = 2;

export function sliderValueAt(clientX: number, left: number, width: number): number {
  if (width <= 0) return 0;
  return Math.min(100, Math.max(0, Math.round(((clientX - left) / width) * 100)));
}

export function sliderKeyValue(key: string, value: number): number | null {
  switch (key) {
    case "ArrowLeft":
    case "ArrowDown":
      return Math.max(0, value - STEP);
    case "ArrowRight":
    case "ArrowUp":
      return Math.min(100, value + STEP);
    case "Home":
      return 0;
    case "End":
      return 100;
    default:
      return null;
  }
}

export function ThumbnailSizeSlider() {
  const { mode, thumbnailSize, setThumbnailSize } = useAlbumPhotoViewMode();
  const disabled = mode !== "grid";
  const dragging = useRef(false);

  const follow = (event: PointerEvent<HTMLDivElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    setThumbnailSize(sliderValueAt(event.clientX, box.left, box.width));
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (disabled) return;
    const next = sliderKeyValue(event.key, thumbnailSize);
    if (next === null) return;
    event.preventDefault();
    setThumbnailSize(next);
  };
  const x = (thumbnailSize / 100) * (WIDTH - 3);

  return (
    <div
      role="slider"
      aria-label="Grid thumbnail size"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={thumbnailSize}
      aria-disabled={disabled}
      tabIndex={disabled ? -1 : 0}
      title={disabled ? "Switch to Grid to resize" : "Thumbnail size"}
      className={`touch-none select-none ${disabled ? "opacity-40" : "cursor-pointer"}`}
      style={{ width: WIDTH, height: HEIGHT }}
      onKeyDown={onKeyDown}
      onPointerDown={(event) => {
        if (disabled) return;
        dragging.current = true;
        event.currentTarget.setPointerCapture?.(event.pointerId);
        follow(event);
      }}
      onPointerMove={(event) => {
        if (dragging.current) follow(event);
      }}
      onPointerUp={(event) => {
        dragging.current = false;
        event.currentTarget.releasePointerCapture?.(event.pointerId);
      }}
    >
      <svg width={WIDTH} height={HEIGHT} aria-hidden="true">
        <path d={`M0 ${HEIGHT / 2} L${WIDTH} 3 L${WIDTH} ${HEIGHT - 3} Z`} fill="#3f3f3f" />
        <rect x={x} y={1} width={3} height={16} rx={1} fill="#e5e5e5" />
      </svg>
    </div>
  );
}
