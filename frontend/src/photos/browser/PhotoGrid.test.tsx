import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { LibraryPhoto } from "../libraryRecords";
import { libraryStore, setThumbUrls } from "../libraryStore";
import { PhotoGrid, type PhotoGridProps } from "./PhotoGrid";
import { ThumbnailRequestQueue } from "./thumbnailRequestQueue";
import { useThumbnailTestShell } from "../../test/thumbnailTestShell";

const photos: LibraryPhoto[] = Array.from({ length: 5000 }, (_, i) => ({
  id: String(i + 1),
  name: `IMG_${i + 1}.CR3`,
  status: "imported",
  filePath: `/shoot/IMG_${i + 1}.CR3`,
  hasWarning: false,
  hasFaces: false,
}));

const testShell = useThumbnailTestShell();
const sentPaths = () => testShell().requests().flatMap((r) => r.paths);

function renderGrid(extra: Partial<PhotoGridProps> = {}) {
  const queue = new ThumbnailRequestQueue("3");
  const props: PhotoGridProps = { photos, columns: 7, showFileName: true, showFileExt: true, queue, ...extra };
  return { queue, ...render(<PhotoGrid {...props} />) };
}

describe("photo grid", () => {
  it("renders only the first rows of 5,000 photos and asks for the first 60 thumbnails and the rendered rows", async () => {
    renderGrid();
    await act(() => vi.advanceTimersByTimeAsync(100));
    const rows = screen.getAllByRole("row");
    expect(rows.length).toBeLessThanOrEqual(1 + 4 + 4);
    expect(rows[0].querySelectorAll(".photo-card")).toHaveLength(7);
    const paths = sentPaths();
    expect(paths.slice(0, 60)).toEqual(photos.slice(0, 60).map((p) => p.filePath));
    expect(new Set(paths).size).toBe(paths.length);
    expect(screen.getAllByText("CR3").length).toBeGreaterThan(0);
  });

  it("after a scroll asks for the rows in the page and those the scroll position shows, four more on each side", async () => {
    renderGrid();
    await act(() => vi.advanceTimersByTimeAsync(100));
    const grid = screen.getByTestId("photo-grid");
    // Unmeasured, rows are 96 + 20 + 2 = 118 px high; 500 px show rows 100 to 104.
    Object.defineProperty(grid, "clientHeight", { configurable: true, value: 500 });
    const before = sentPaths().length;
    act(() => {
      grid.scrollTop = 118 * 100;
      fireEvent.scroll(grid);
    });
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(screen.getAllByRole("row").map((row) => Number(row.getAttribute("data-row")))).toEqual(
      Array.from({ length: 13 }, (_, i) => 96 + i),
    );
    // Rendered: rows 96 to 108; seen from the position: 96 to 109.
    expect(sentPaths().slice(before)).toEqual(photos.slice(96 * 7, 110 * 7).map((p) => p.filePath));
  });

  it("renders nothing for a scroll within the rendered rows, and only the new row for a scroll that brings one in", async () => {
    // Asked for each card a row renders: it tells which rows rendered.
    const cardBackground = vi.fn((_photo: LibraryPhoto): string | undefined => undefined);
    renderGrid({ cardBackground });
    await act(() => vi.advanceTimersByTimeAsync(100));
    const grid = screen.getByTestId("photo-grid");
    Object.defineProperty(grid, "clientHeight", { configurable: true, value: 500 });
    const scrollTo = (top: number) => {
      cardBackground.mockClear();
      act(() => {
        grid.scrollTop = top;
        fireEvent.scroll(grid);
      });
      return cardBackground.mock.calls.map(([photo]) => photo.id);
    };
    // Rows of 118 px: at row 10 rows 6 to 18 are rendered, at row 11 rows 7 to 19.
    expect(scrollTo(118 * 10)).not.toEqual([]);
    expect(scrollTo(118 * 10 + 50)).toEqual([]);
    expect(scrollTo(118 * 11)).toEqual(photos.slice(19 * 7, 20 * 7).map((p) => p.id));
  });

  it("renders again only the card whose thumbnail arrived", async () => {
    const renderBadges = vi.fn(() => null);
    renderGrid({ renderBadges });
    await act(() => vi.advanceTimersByTimeAsync(0));
    const before = renderBadges.mock.calls.length;
    act(() => setThumbUrls({ [photos[8].filePath]: "asset://localhost/t8.jpg" }));
    expect(renderBadges.mock.calls.length - before).toBe(1);
    expect(screen.getByAltText("IMG_9.CR3").getAttribute("src")).toBe("asset://localhost/t8.jpg");
  });

  it("sends plain clicks, ctrl-clicks (also a ctrl context-menu click), double-clicks and badge clicks to their handlers", () => {
    const onPhotoClick = vi.fn();
    const onPhotoCtrlClick = vi.fn();
    const onPhotoDoubleClick = vi.fn();
    const onGroupBadgeClick = vi.fn();
    const { container } = renderGrid({
      onPhotoClick,
      onPhotoCtrlClick,
      onPhotoDoubleClick,
      onGroupBadgeClick,
      groupMetaByPhotoId: { "2": { groupId: "g", groupSize: 4 }, "3": { groupId: "h", groupSize: 1 } },
    });
    const card = (id: string) => container.querySelector(`[data-photo-id="${id}"]`)!;
    fireEvent.click(card("1"));
    fireEvent.click(card("1"), { ctrlKey: true });
    fireEvent.click(card("1"), { metaKey: true });
    fireEvent.contextMenu(card("1"), { ctrlKey: true });
    fireEvent.contextMenu(card("1"));
    fireEvent.doubleClick(card("1"));
    fireEvent.click(screen.getByRole("button", { name: "3 more similar images found" }));
    expect(onPhotoClick).toHaveBeenCalledTimes(1);
    expect(onPhotoCtrlClick).toHaveBeenCalledTimes(3);
    expect(onPhotoDoubleClick).toHaveBeenCalledTimes(1);
    expect(onGroupBadgeClick).toHaveBeenCalledWith(photos[1]);
    expect(screen.getAllByRole("button", { name: /more similar/ })).toHaveLength(1);
  });

  it("asks once more for a thumbnail that fails to load, then leaves the card without an image", async () => {
    const url = "asset://localhost/t0.jpg";
    setThumbUrls({ [photos[0].filePath]: url });
    renderGrid();
    await act(() => vi.advanceTimersByTimeAsync(100));
    const before = sentPaths().length;
    fireEvent.error(screen.getByAltText("IMG_1.CR3"));
    expect(libraryStore.getState().thumbUrlsByPath[photos[0].filePath]).toBeUndefined();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(sentPaths().slice(before)).toContain(photos[0].filePath);
    act(() => setThumbUrls({ [photos[0].filePath]: url }));
    fireEvent.error(screen.getByAltText("IMG_1.CR3"));
    expect(screen.queryByAltText("IMG_1.CR3")).toBeNull();
  });

  it.each([
    ["no-images", "No images match your search.", "No images match your search."],
    ["no-images", undefined, "No images to show!"],
    ["plain", undefined, "No photos to show in this view."],
  ] as const)("shows the %s empty grid with its message", (variant, message, shown) => {
    renderGrid({ photos: [], emptyVariant: variant, emptyMessage: message });
    expect(screen.getByText(shown)).toBeTruthy();
  });
});
