// The arithmetic of the zoom and pan surface, apart from the DOM: scale and
// offset changes, the region a zoom window covers, and where a window or a
// cropped frame is drawn.
import type { ZoomWindowRequest } from "../../api/previews";

export interface Size {
  width: number;
  height: number;
}

// Offsets of the image centre from the container centre, in screen pixels.
export interface ViewTransform {
  scale: number;
  tx: number;
  ty: number;
}

// Fractions 0..1 of the shown image, the output's longest edge and quality.
export type ZoomRegion = Omit<ZoomWindowRequest, "albumId" | "filePath">;

// A rendered window, in pixels of the full image.
export interface ZoomWindow {
  src: string;
  x: number;
  y: number;
  width: number;
  height: number;
  imageWidth: number;
  imageHeight: number;
}

export interface FrameCrop {
  x: number;
  y: number;
  w: number;
  h: number;
}

export const MIN_SCALE = 1;
export const MAX_SCALE = 12;
export const WHEEL_NOTCH = 1.15;
export const PINCH_RATE = 0.009;
export const TRACKPAD_DAMPING = 0.65;
export const MIN_SCALE_CHANGE = 0.0004;
export const ONE_TO_ONE_VISIBLE_FROM = 1.5;
export const DETAIL_FROM = 1.35;
export const WINDOW_MARGIN = 0.1;
export const FAST_WINDOW_DELAY_MS = 150;
export const HQ_WINDOW_DELAY_MS = 320;
export const TOGGLE_ZOOMED_ABOVE = 1.05;
export const TOGGLE_MIN = 1.25;
export const TOGGLE_UNKNOWN = 2;
const AT_FIT = 1.001;
const MIN_VISIBLE_FRACTION = 0.01;
const MAX_EDGE_OVERSAMPLE = 1.2;

export const FIT: ViewTransform = { scale: 1, tx: 0, ty: 0 };

export const isAtFit = (scale: number) => scale <= AT_FIT;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

const usable = (size: Size | null | undefined): size is Size =>
  !!size && size.width > 0 && size.height > 0 && Number.isFinite(size.width) && Number.isFinite(size.height);

export function fitScale(container: Size, natural: Size): number {
  return Math.min(container.width / natural.width, container.height / natural.height);
}

// Keeps the zoomed image covering the container on each axis where it can.
export function clampOffsets(t: ViewTransform, container: Size | null, natural: Size | null): ViewTransform {
  if (isAtFit(t.scale)) return { scale: t.scale, tx: 0, ty: 0 };
  if (!usable(container) || !usable(natural)) return t;
  const f = fitScale(container, natural);
  const maxX = Math.max(0, (natural.width * f * t.scale - container.width) / 2);
  const maxY = Math.max(0, (natural.height * f * t.scale - container.height) / 2);
  return { scale: t.scale, tx: clamp(t.tx, -maxX, maxX), ty: clamp(t.ty, -maxY, maxY) };
}

// Zoom keeping the point (cx, cy), relative to the container centre, still;
// null when the change is too small to apply.
export function zoomAbout(
  t: ViewTransform,
  requested: number,
  cx: number,
  cy: number,
  container: Size | null,
  natural: Size | null,
): ViewTransform | null {
  const scale = clamp(requested, MIN_SCALE, MAX_SCALE);
  if (Math.abs(scale - t.scale) < MIN_SCALE_CHANGE) return null;
  const ratio = scale / t.scale;
  return clampOffsets({ scale, tx: cx - (cx - t.tx) * ratio, ty: cy - (cy - t.ty) * ratio }, container, natural);
}

export interface WheelInput {
  deltaY: number;
  deltaMode: number;
  ctrlKey: boolean;
  shiftKey: boolean;
}

// Pinch (which arrives as Ctrl+wheel) and trackpad scrolling zoom smoothly; a
// mouse wheel zooms one notch per event.
export function wheelScale(scale: number, e: WheelInput): number {
  if (e.ctrlKey) return scale * Math.exp(-e.deltaY * PINCH_RATE);
  if (e.deltaMode === 0 && Math.abs(e.deltaY) < 40 && !e.shiftKey) {
    return scale * Math.exp(-e.deltaY * PINCH_RATE * TRACKPAD_DAMPING);
  }
  return e.deltaY < 0 ? scale * WHEEL_NOTCH : scale / WHEEL_NOTCH;
}

// The scale a double-click zooms to: one pixel of the loaded image per
// screen pixel, within 1.25..12.
export function toggleScale(container: Size | null, natural: Size | null): number {
  if (!usable(container) || !usable(natural)) return TOGGLE_UNKNOWN;
  return clamp(1 / fitScale(container, natural), TOGGLE_MIN, MAX_SCALE);
}

// The largest box of the given aspect centred in the container.
export function fittedBox(container: Size, aspect: Size): { left: number; top: number; width: number; height: number } {
  const f = fitScale(container, aspect);
  const width = aspect.width * f;
  const height = aspect.height * f;
  return { left: (container.width - width) / 2, top: (container.height - height) / 2, width, height };
}

// The visible part of the image plus margins, as fractions of the fitted
// image; null when too little of it shows or sizes are not known yet.
export function visibleRegion(
  t: ViewTransform,
  container: Size | null,
  natural: Size | null,
  display: Size | null,
  devicePixelRatio: number,
): Omit<ZoomRegion, "highQuality"> | null {
  if (!container || container.width < 8 || container.height < 8) return null;
  if (!natural || natural.width < 2 || natural.height < 2) return null;
  const box = fittedBox(container, usable(display) ? display : natural);
  const image = fittedBox(box, natural);
  const imageLeft = box.left + image.left;
  const imageTop = box.top + image.top;
  const cx = container.width / 2;
  const cy = container.height / 2;
  const back = (p: number, centre: number, offset: number) => (p - centre - offset) / t.scale + centre;
  const x0 = clamp((back(0, cx, t.tx) - imageLeft) / image.width, 0, 1);
  const x1 = clamp((back(container.width, cx, t.tx) - imageLeft) / image.width, 0, 1);
  const y0 = clamp((back(0, cy, t.ty) - imageTop) / image.height, 0, 1);
  const y1 = clamp((back(container.height, cy, t.ty) - imageTop) / image.height, 0, 1);
  const w = x1 - x0;
  const h = y1 - y0;
  if (w < MIN_VISIBLE_FRACTION || h < MIN_VISIBLE_FRACTION) return null;
  const left = clamp(x0 - w * WINDOW_MARGIN, 0, 1);
  const top = clamp(y0 - h * WINDOW_MARGIN, 0, 1);
  const right = clamp(x1 + w * WINDOW_MARGIN, 0, 1);
  const bottom = clamp(y1 + h * WINDOW_MARGIN, 0, 1);
  const dpr = devicePixelRatio > 0 && Number.isFinite(devicePixelRatio) ? devicePixelRatio : 1;
  return {
    x: left,
    y: top,
    width: right - left,
    height: bottom - top,
    maxEdge: Math.round(Math.max(container.width, container.height) * dpr * MAX_EDGE_OVERSAMPLE),
  };
}

// Where a zoom window lies over the display box, in percent of the box.
export function windowPlacement(
  win: ZoomWindow,
  natural: Size | null,
  display: Size | null,
): { left: number; top: number; width: number; height: number } {
  let pw = 100;
  let ph = 100;
  let dx = 0;
  let dy = 0;
  if (usable(natural) && usable(display)) {
    const naturalAspect = natural.width / natural.height;
    const displayAspect = display.width / display.height;
    if (Math.abs(naturalAspect - displayAspect) > 0.001) {
      if (naturalAspect > displayAspect) {
        ph = (displayAspect / naturalAspect) * 100;
        dy = (100 - ph) / 2;
      } else {
        pw = (naturalAspect / displayAspect) * 100;
        dx = (100 - pw) / 2;
      }
    }
  }
  return {
    left: dx + (win.x / win.imageWidth) * pw,
    top: dy + (win.y / win.imageHeight) * ph,
    width: (win.width / win.imageWidth) * pw,
    height: (win.height / win.imageHeight) * ph,
  };
}

// The aspect of the cropped part, and the image's size and shift in percent
// of the box that shows only that part.
export function frameCropLayout(crop: FrameCrop, natural: Size): { aspect: Size; width: number; height: number; left: number; top: number } {
  return {
    aspect: { width: natural.width * crop.w, height: natural.height * crop.h },
    width: 100 / crop.w,
    height: 100 / crop.h,
    left: (-crop.x / crop.w) * 100,
    top: (-crop.y / crop.h) * 100,
  };
}
