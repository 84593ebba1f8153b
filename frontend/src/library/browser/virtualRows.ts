// A small list virtualiser for rows of one fixed size: which rows to render
// (the visible ones plus an overscan on each side), their offsets, the total
// height, and scrolling a row into view with the least movement.
import { useCallback, useEffect, useMemo, useState } from "react";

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

export interface VirtualRows {
  items: VirtualRow[];
  totalSize: number;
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
  const [view, setView] = useState({ top: 0, height: 0 });
  const read = useCallback(() => {
    if (!scrollElement) return;
    const next = { top: scrollElement.scrollTop, height: scrollElement.clientHeight };
    setView((v) => (v.top === next.top && v.height === next.height ? v : next));
  }, [scrollElement]);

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
    const range = renderedRange(view.top, view.height, estimateSize, count, overscan);
    if (!range) return [];
    const rows: VirtualRow[] = [];
    for (let i = range[0]; i <= range[1]; i++) rows.push({ index: i, key: i, start: i * estimateSize, size: estimateSize });
    return rows;
  }, [view, estimateSize, count, overscan]);

  const scrollToIndex = useCallback(
    (index: number) => {
      if (!scrollElement || index < 0 || index >= count) return;
      const top = autoScrollTop(scrollElement.scrollTop, scrollElement.clientHeight, index * estimateSize, estimateSize);
      if (top !== scrollElement.scrollTop) scrollElement.scrollTop = top;
      read();
    },
    [scrollElement, count, estimateSize, read],
  );

  return { items, totalSize: count * estimateSize, measure: read, scrollToIndex };
}
