// The grid's measures: its columns, box and row heights from the size of its
// area, the rows to ask thumbnails for, and how a card splits a file name.

export const GRID_GAP = 2;
export const NAME_STRIP = 20;
export const CONTROL_STRIP = 24;
export const OVERSCAN_ROWS = 4;
export const FIRST_BATCH = 60;
// The cull controls under a card (about 98 px) and a short name fit this width.
export const MIN_CARD_WIDTH = 104;
// However low the window, this many rows of cards stay in view.
export const ROWS_IN_VIEW = 2;
export const MIN_MEDIA_BOX = 40;
// The box until the grid's area has been measured.
export const UNMEASURED_MEDIA_BOX = 96;

export interface CardStrips {
  nameStrip: boolean;
  cullControls: boolean;
}

export function rowHeight(mediaBox: number, strips: CardStrips): number {
  return mediaBox + (strips.nameStrip ? NAME_STRIP : 0) + (strips.cullControls ? CONTROL_STRIP : 0) + 2;
}

export interface GridLayout {
  columns: number;
  mediaBox: number;
  rowSize: number;
}

// The grid in an area of width x height px (0 while unmeasured): the chosen
// columns, fewer where a card would be narrower than MIN_CARD_WIDTH; square
// boxes sharing the width, lowered so that ROWS_IN_VIEW rows fit the height,
// never below MIN_MEDIA_BOX.
export function gridLayout(width: number, height: number, columns: number, strips: CardStrips): GridLayout {
  if (width <= 0) return { columns, mediaBox: UNMEASURED_MEDIA_BOX, rowSize: rowHeight(UNMEASURED_MEDIA_BOX, strips) };
  const shown = Math.max(1, Math.min(columns, Math.floor((width + GRID_GAP) / (MIN_CARD_WIDTH + GRID_GAP))));
  let box = Math.floor((width - (shown - 1) * GRID_GAP) / shown);
  if (height > 0) box = Math.min(box, Math.floor(height / ROWS_IN_VIEW) - rowHeight(0, strips));
  box = Math.max(MIN_MEDIA_BOX, box);
  return { columns: shown, mediaBox: box, rowSize: rowHeight(box, strips) };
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
