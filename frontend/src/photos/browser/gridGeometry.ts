// The grid's measures: box and row heights from the width and the columns,
// the rows to ask thumbnails for, and how a card splits a file name.

export const GRID_GAP = 2;
export const MIN_MEDIA_BOX = 96;
export const NAME_STRIP = 20;
export const CONTROL_STRIP = 24;
export const OVERSCAN_ROWS = 4;
export const FIRST_BATCH = 60;

// Square boxes that share the width, never lower than 96 px.
export function mediaBoxHeight(width: number, columns: number): number {
  if (width <= 0) return MIN_MEDIA_BOX;
  return Math.max(MIN_MEDIA_BOX, Math.floor((width - (columns - 1) * GRID_GAP) / columns));
}

export function rowHeight(mediaBox: number, options: { nameStrip: boolean; cullControls: boolean }): number {
  return mediaBox + (options.nameStrip ? NAME_STRIP : 0) + (options.cullControls ? CONTROL_STRIP : 0) + 2;
}

export interface RowRange {
  first: number;
  last: number;
}

// The rows the scroll position shows, widened by the overscan on each side.
export function visibleRows(scrollTop: number, clientHeight: number, rowSize: number, rows: number): RowRange | null {
  if (rows <= 0 || rowSize <= 0) return null;
  return {
    first: Math.max(0, Math.floor(scrollTop / rowSize) - OVERSCAN_ROWS),
    last: Math.min(rows - 1, Math.ceil((scrollTop + clientHeight) / rowSize) + OVERSCAN_ROWS),
  };
}

// The photo indexes of a range of rows: [start, end).
export function rowSpan(range: RowRange, columns: number, photos: number): [number, number] {
  return [range.first * columns, Math.min(photos, (range.last + 1) * columns)];
}

// "IMG_0001.CR3" gives stem "IMG_0001" and extension "CR3"; a name whose only
// dot is first or last has no extension.
export function splitFileName(name: string): { stem: string; ext: string } {
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return { stem: name, ext: "" };
  return { stem: name.slice(0, dot), ext: name.slice(dot + 1).toUpperCase() };
}
