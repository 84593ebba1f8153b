import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AlbumPhotoViewModeProvider, useAlbumPhotoViewMode } from "../kit/AlbumPhotoViewMode";
import { WorkspaceChromeProvider } from "../kit/WorkspaceChrome";
import { installThumbnailShell, removeFakeShell } from "../test/fakeShell";
import { testPhoto } from "../test/photos";
import { arrowKeyTarget } from "../photos/browser/gridArrowKeys";
import { sortMenuPosition } from "../photos/browser/SortMenu";
import { ThumbnailSizeSlider, sliderKeyValue, sliderValueAt } from "../photos/browser/ThumbnailSizeSlider";
import { ImportView } from "./ImportView";
import type { LibraryPhoto } from "../photos/libraryRecords";
import { libraryStore, resetLibraryStoreForTests } from "../photos/libraryStore";

const photo = (id: number, captureTime?: string) =>
  testPhoto(id, { cameraMake: "Canon", cameraModel: `EOS R${id}`, ...(captureTime ? { captureTime } : {}) });

// Ten photos taken a minute apart, newest last.
const photos = Array.from({ length: 10 }, (_, i) => photo(i + 1, `2024:05:01 10:${String(i).padStart(2, "0")}:00`));

function ModeProbe() {
  const { mode, setMode, thumbnailSize } = useAlbumPhotoViewMode();
  return (
    <button type="button" data-testid="mode" data-size={thumbnailSize} onClick={() => setMode(mode === "grid" ? "loupe" : "grid")}>
      {mode}
    </button>
  );
}

function renderView(list: LibraryPhoto[] = photos) {
  return render(
    <AlbumPhotoViewModeProvider>
      <WorkspaceChromeProvider>
        <ImportView albumId="4" photos={list} />
        <ThumbnailSizeSlider />
        <ModeProbe />
      </WorkspaceChromeProvider>
    </AlbumPhotoViewModeProvider>,
  );
}

const cardIds = () => [...document.querySelectorAll(".photo-card")].map((c) => c.getAttribute("data-photo-id"));
const card = (id: string) => document.querySelector(`.photo-card[data-photo-id="${id}"]`)!;

beforeEach(() => {
  resetLibraryStoreForTests();
  installThumbnailShell();
});

afterEach(() => removeFakeShell());

describe("import view", () => {
  it("lists the newest first, counts the photos and re-sorts from the sort menu", () => {
    renderView();
    expect(cardIds().slice(0, 3)).toEqual(["10", "9", "8"]);
    expect(screen.getByText("10 photos")).toBeTruthy();
    expect(screen.getByText("10 previews")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sort: Capture Date (Reverse order)" }));
    const menu = screen.getByRole("menu", { name: "Sort" });
    fireEvent.click(within(menu).getByRole("menuitemcheckbox", { name: /Reverse Order/ }));
    expect(screen.getByRole("menu", { name: "Sort" })).toBeTruthy(); // toggling keeps it open
    expect(cardIds().slice(0, 3)).toEqual(["1", "2", "3"]);
    fireEvent.click(within(menu).getByRole("menuitemradio", { name: /File Name/ }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("button", { name: "Sort: File Name" })).toBeTruthy();
    expect(cardIds().slice(0, 3)).toEqual(["1", "2", "3"]);
  });

  it("selects by click and ctrl-click and shows the Info of the selection", () => {
    renderView();
    expect(screen.getByText("Select a photo to see metadata.")).toBeTruthy();
    fireEvent.click(card("3"));
    expect(screen.getByText("Canon EOS R3")).toBeTruthy();
    fireEvent.click(card("5"), { ctrlKey: true });
    expect(card("3").getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText("File name").nextSibling?.textContent).toBe("< Mixed >");
    fireEvent.click(card("5"));
    expect(card("3").getAttribute("aria-selected")).toBe("false");
  });

  it("moves the focus with the arrow keys in grid mode only, leaving inputs and modified keys alone", () => {
    renderView();
    fireEvent.click(card("10")); // first of the grid
    const press = (key: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(window, { key, ...init });
    press("ArrowRight");
    expect(card("9").getAttribute("aria-selected")).toBe("true");
    press("ArrowRight", { ctrlKey: true });
    expect(card("9").getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByTestId("mode"));
    press("ArrowRight");
    expect(card("9").getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByTestId("mode"));
    const input = document.createElement("input");
    document.body.append(input);
    fireEvent.keyDown(input, { key: "ArrowRight" });
    expect(card("9").getAttribute("aria-selected")).toBe("true");
    input.remove();
  });

  it.each([
    // 10 photos in rows of 4: 0-3, 4-7, 8-9.
    ["ArrowDown", 5, 9],
    ["ArrowDown", 7, 9], // past the end: the last photo
    ["ArrowDown", 8, 9], // on the last row: the last photo
    ["ArrowDown", 9, null],
    ["ArrowUp", 2, 0], // on the first row: the first photo
    ["ArrowUp", 0, null],
    ["ArrowRight", 9, null], // no wrap
    ["ArrowLeft", 4, 3],
    ["Enter", 1, null],
  ])("%s from photo %i goes to %s", (key, from, to) => {
    expect(arrowKeyTarget(key, from, 10, 4)).toBe(to);
  });

  it("sets the thumbnail size from the slider's keys and pointer, and only in grid mode", () => {
    renderView();
    const slider = screen.getByRole("slider", { name: "Grid thumbnail size" });
    expect(slider.getAttribute("title")).toBe("Thumbnail size");
    fireEvent.keyDown(slider, { key: "ArrowRight" });
    expect(slider.getAttribute("aria-valuenow")).toBe("58");
    fireEvent.keyDown(slider, { key: "End" });
    expect(slider.getAttribute("aria-valuenow")).toBe("100");
    fireEvent.click(screen.getByTestId("mode"));
    expect(slider.getAttribute("title")).toBe("Switch to Grid to resize");
    expect(slider.tabIndex).toBe(-1);
    fireEvent.keyDown(slider, { key: "Home" });
    expect(slider.getAttribute("aria-valuenow")).toBe("100");
    expect([sliderValueAt(156, 100, 112), sliderValueAt(20, 100, 112), sliderValueAt(400, 100, 112)]).toEqual([50, 0, 100]);
    expect([sliderKeyValue("ArrowDown", 1), sliderKeyValue("ArrowUp", 99), sliderKeyValue("a", 5)]).toEqual([0, 100, null]);
  });

  it("places the sort menu above its button, below it near the top, and inside the window", () => {
    const win = { width: 800, height: 600 };
    const menu = { width: 180, height: 200 };
    expect(sortMenuPosition({ top: 560, bottom: 584, left: 10 }, menu, win)).toEqual({ top: 354, left: 10 });
    expect(sortMenuPosition({ top: 100, bottom: 124, left: 10 }, menu, win)).toEqual({ top: 130, left: 10 });
    expect(sortMenuPosition({ top: 560, bottom: 584, left: 700 }, menu, win)).toEqual({ top: 354, left: 612 });
  });

  it("says an album without photos has none yet", () => {
    renderView([]);
    expect(screen.getByText("No imported photos yet.")).toBeTruthy();
    expect(screen.getByText("0 photos")).toBeTruthy();
  });
});

describe("import view thumbnails", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("asks for the listed photos' thumbnails of the open album", async () => {
    const shell = installThumbnailShell();
    libraryStore.setState({ activeAlbumId: "4" });
    renderView();
    await act(() => vi.advanceTimersByTimeAsync(100));
    const [request] = shell.requests();
    expect(request.albumId).toBe(4);
    expect(request.paths[0]).toBe("/s/IMG_10.jpg");
  });
});
