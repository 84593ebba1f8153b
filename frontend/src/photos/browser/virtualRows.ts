// A small list virtualiser for rows of one fixed size: which rows to render
// (the visible ones plus an overscan on each side), their offsets, the total
// height, and scrolling a row into view with the least movement.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

export interface VirtualRow {
  index: number;
  key: number;
  start: number;
  size: number;
}

export interface VirtualRowsOptions {
  count: number;
  scrollElement: HTMLElement | null;
  estimateSize: number;
  overscan: number;
}

// Where the container was scrolled, and its height, when last read.
export interface ScrollPosition {
  scrollTop: number;
  clientHeight: number;
}

export interface VirtualRows {
  items: VirtualRow[];
  totalSize: number;
  // The position the rendered rows were chosen for: reading it forces no
  // layout, unlike the container's own properties after a render.
  lastScrollPosition(): ScrollPosition | null;
  measure(): void;
  scrollToIndex(index: number, options?: { align: "auto" }): void;
}

export function renderedRange(
  scrollTop: number,
  viewport: number,
  size: number,
  count: number,
  overscan: number,
): [number, number] | null {
  if (count <= 0 || size <= 0) return null;
  const first = Math.min(count - 1, Math.max(0, Math.floor(scrollTop / size)));
  const last = Math.min(count - 1, Math.max(first, Math.ceil((scrollTop + viewport) / size) - 1));
  return [Math.max(0, first - overscan), Math.min(count - 1, last + overscan)];
}

// The scrollTop that brings a row fully into view with the least movement.
export function autoScrollTop(scrollTop: number, viewport: number, start: number, size: number): number {
  if (start < scrollTop) return start;
  if (start + size > scrollTop + viewport) return Math.max(0, start + size - viewport);
  return scrollTop;
}

export function useVirtualRows({ count, scrollElement, estimateSize, overscan }: VirtualRowsOptions): VirtualRows {
  // Only the rendered range is state: scrolling within it renders nothing.
  const [range, setRange] = useState<[number, number] | null>(null);
  // The range last set, so that a scroll within it sets nothing: even a
  // setter that returns the same state may cost a render of the whole grid.
  const shownRange = useRef<[number, number] | null>(null);
  const position = useRef<ScrollPosition | null>(null);
  const read = useCallback(() => {
    if (!scrollElement) return;
    const { scrollTop, clientHeight } = scrollElement;
    position.current = { scrollTop, clientHeight };
    const next = renderedRange(scrollTop, clientHeight, estimateSize, count, overscan);
    const shown = shownRange.current;
    if (shown === next || (shown && next && shown[0] === next[0] && shown[1] === next[1])) return;
    shownRange.current = next;
    setRange(next);
  }, [scrollElement, estimateSize, count, overscan]);

  useEffect(() => {
    if (!scrollElement) return;
    read();
    scrollElement.addEventListener("scroll", read, { passive: true });
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(read) : null;
    observer?.observe(scrollElement);
    return () => {
      scrollElement.removeEventListener("scroll", read);
      observer?.disconnect();
    };
  }, [scrollElement, read]);

  const items = useMemo(() => {
    // Before the first read (or without a container) the range the top of the list would show.
    const shown = range ?? renderedRange(0, 0, estimateSize, count, overscan);
    if (!shown) return [];
    const rows: VirtualRow[] = [];
    for (let i = shown[0]; i <= Math.min(shown[1], count - 1); i++) rows.push({ index: i, key: i, start: i * estimateSize, size: estimateSize });
    return rows;
  }, [range, estimateSize, count, overscan]);

  const scrollToIndex = useCallback(
    (index: number) => {
      if (!scrollElement || index < 0 || index >= count) return;
      const top = autoScrollTop(scrollElement.scrollTop, scrollElement.clientHeight, index * estimateSize, estimateSize);
      if (top !== scrollElement.scrollTop) scrollElement.scrollTop = top;
      read();
    },
    [scrollElement, count, estimateSize, read],
  );

  const lastScrollPosition = useCallback(() => (scrollElement ? position.current : null), [scrollElement]);

  return { items, totalSize: count * estimateSize, lastScrollPosition, measure: read, scrollToIndex };
}
