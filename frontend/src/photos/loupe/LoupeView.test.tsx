import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell, routeCommands, type FakeShell } from "../../test/fakeShell";
import { testPhoto } from "../../test/photos";
import type { LibraryPhoto } from "../libraryRecords";
import { libraryStore, resetLibraryStoreForTests, setFitUrls } from "../libraryStore";
import { requestToggle } from "../../kit/zoomToggleStore";
import { LoupeView } from "./LoupeView";

const BOX = { width: 1200, height: 800 };
const url = (path: string) => "asset://localhost/" + encodeURIComponent(path);

const photo = (id: number, ext = "jpg"): LibraryPhoto =>
  testPhoto(id, { name: `IMG_${id}.${ext}`, filePath: `/shoot/IMG_${id}.${ext}`, width: 2400, height: 1600 });

type ZoomAnswer = (request: Record<string, unknown>) => unknown;
let shell: FakeShell;
let zoomAnswer: ZoomAnswer;
let restoreSize: () => void;

const windowWith = (request: Record<string, unknown>) => ({
  supported: true,
  previewPath: `/tmp/zoom-${String(request.highQuality)}-${Number(request.width).toFixed(3)}.jpg`,
  x: 100,
  y: 100,
  width: 800,
  height: 600,
  maxEdge: request.maxEdge,
  imageWidth: 2400,
  imageHeight: 1600,
});

function callsOf(command: string): Array<Record<string, unknown>> {
  return shell.calls.filter((c) => c.command === command).map((c) => (c.args as { request: Record<string, unknown> }).request);
}

// Only the viewer's container has a size: 1200 × 800.
function sizeViewer(): () => void {
  const proto = HTMLElement.prototype;
  Object.defineProperty(proto, "clientWidth", {
    configurable: true,
    get(this: HTMLElement) {
      return this.dataset.testid === "zoom-pan-viewer" ? BOX.width : 0;
    },
  });
  Object.defineProperty(proto, "clientHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.dataset.testid === "zoom-pan-viewer" ? BOX.height : 0;
    },
  });
  return () => {
    delete (proto as unknown as Record<string, unknown>).clientWidth;
    delete (proto as unknown as Record<string, unknown>).clientHeight;
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  resetLibraryStoreForTests();
  libraryStore.setState({ activeAlbumId: "3" });
  zoomAnswer = windowWith;
  shell = installFakeShell(
    routeCommands({
      "plugin:event|listen": () => 1,
      "plugin:event|unlisten": () => null,
      request_loupe_preview_cmd: ({ request }) => ({
        tier: request.tier,
        previewPath: `/cache/${request.tier}${request.filePath}`,
        cached: true,
      }),
      request_zoom_window_cmd: ({ request }) => zoomAnswer(request),
      update_thumbnail_queue: () => null,
    }),
  );
  restoreSize = sizeViewer();
});

afterEach(() => {
  restoreSize();
  removeFakeShell();
  vi.useRealTimers();
});

function Harness({ photos, start, onBack = () => {}, queue }: { photos: LibraryPhoto[]; start: string; onBack?: () => void; queue?: (p: string[]) => void }) {
  const [active, setActive] = useState<string | null>(start);
  return (
    <LoupeView photos={photos} allPhotos={photos} activePhotoId={active} onActivePhotoIdChange={setActive} onBackToGrid={onBack} queueThumbnails={queue} />
  );
}

async function openLoupe(photos: LibraryPhoto[], start = photos[0].id, natural = { width: 2400, height: 1600 }) {
  const view = render(<Harness photos={photos} start={start} />);
  await act(() => vi.advanceTimersByTimeAsync(0));
  await loadBase(natural);
  return view;
}

async function loadBase(natural: { width: number; height: number }) {
  const viewer = screen.getByTestId("zoom-pan-viewer");
  const img = screen.getByTestId("display-box").querySelector("img")!;
  Object.defineProperty(img, "naturalWidth", { configurable: true, value: natural.width });
  Object.defineProperty(img, "naturalHeight", { configurable: true, value: natural.height });
  fireEvent.load(img);
  await act(() => vi.advanceTimersByTimeAsync(20));
  return viewer;
}

const viewer = () => screen.getByTestId("zoom-pan-viewer");
const scale = () => Number(viewer().dataset.scale);

// A pinch about the centre straight to the given scale.
async function pinchTo(target: number) {
  const deltaY = -Math.log(target / scale()) / 0.009;
  const event = new WheelEvent("wheel", { deltaY, bubbles: true, cancelable: true });
  // The test window's wheel event drops its modifier keys and position.
  for (const [key, value] of Object.entries({ ctrlKey: true, clientX: BOX.width / 2, clientY: BOX.height / 2 })) {
    Object.defineProperty(event, key, { value });
  }
  viewer().dispatchEvent(event);
  expect(event.defaultPrevented).toBe(true);
  await act(() => vi.advanceTimersByTimeAsync(16));
}

async function elapse(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

describe("zoom windows of a JPEG", () => {
  it("asks nothing below 1.35, then a fast window at 150 ms and a high-quality one at 320 ms, and draws it", async () => {
    await openLoupe([photo(1), photo(2)]);
    await pinchTo(1.3);
    await elapse(400);
    expect(callsOf("request_zoom_window_cmd")).toEqual([]);
    expect(callsOf("request_loupe_preview_cmd").filter((r) => r.tier === "oneToOne")).toEqual([]);

    await pinchTo(2);
    expect(scale()).toBeCloseTo(2, 6);
    await elapse(133);
    expect(callsOf("request_zoom_window_cmd")).toEqual([]);
    await elapse(1);
    const [fast] = callsOf("request_zoom_window_cmd");
    expect(fast).toMatchObject({ albumId: 3, filePath: "/shoot/IMG_1.jpg", highQuality: false, maxEdge: 1440 });
    expect(fast.x as number).toBeCloseTo(0.2, 6);
    expect(fast.width as number).toBeCloseTo(0.6, 6);
    await elapse(170);
    expect(callsOf("request_zoom_window_cmd").map((r) => r.highQuality)).toEqual([false, true]);

    const drawn = screen.getByTestId("zoom-window") as HTMLImageElement;
    expect(drawn.getAttribute("src")).toBe(url("/tmp/zoom-true-0.600.jpg"));
    // 100..900 of 2400 wide, 100..700 of 1600 high.
    expect(drawn.style.left).toMatch(/^4\.1666/);
    expect(drawn.style.width).toMatch(/^33\.333/);

    // Back at fit the window is dropped at once.
    fireEvent.doubleClick(viewer());
    await elapse(16);
    expect(scale()).toBe(1);
    expect(screen.queryByTestId("zoom-window")).toBeNull();
  });

  it("a zoom move within 150 ms replaces the earlier position", async () => {
    await openLoupe([photo(1)]);
    await pinchTo(2);
    await elapse(100);
    await pinchTo(4);
    await elapse(150);
    const requests = callsOf("request_zoom_window_cmd");
    expect(requests).toHaveLength(1);
    // At 4× a quarter of each axis shows, plus 10 % of it on each side.
    expect(requests[0].width as number).toBeCloseTo(0.3, 6);
    await elapse(200);
    expect(callsOf("request_zoom_window_cmd").map((r) => r.highQuality)).toEqual([false, true]);
  });

  it("drops an answer that comes back after the photo changed", async () => {
    let release!: (v: unknown) => void;
    zoomAnswer = (request) => new Promise((done) => (release = () => done(windowWith(request))));
    await openLoupe([photo(1), photo(2)]);
    await pinchTo(2);
    await elapse(150);
    fireEvent.keyDown(window, { key: "ArrowRight" });
    await elapse(0);
    release(null);
    await elapse(400);
    expect(screen.queryByTestId("zoom-window")).toBeNull();
    expect(screen.getByTitle("IMG_2.jpg · 2 / 2")).toBeTruthy();
  });
});

describe("one-to-one detail", () => {
  it("a TIFF asks nothing at 1.3, once for the one-to-one tier at 1.35, and shows it from 1.5 once loaded", async () => {
    await openLoupe([photo(1, "tif")]);
    await pinchTo(1.3);
    await elapse(400);
    const oneToOne = () => callsOf("request_loupe_preview_cmd").filter((r) => r.tier === "oneToOne");
    expect(oneToOne()).toEqual([]);
    await pinchTo(1.351);
    await pinchTo(1.4);
    await elapse(400);
    expect(oneToOne()).toEqual([{ albumId: 3, filePath: "/shoot/IMG_1.tif", tier: "oneToOne" }]);
    expect(callsOf("request_zoom_window_cmd")).toEqual([]);

    const layer = screen.getByTestId("one-to-one-layer") as HTMLImageElement;
    expect(layer.getAttribute("src")).toBe(url("/cache/oneToOne/shoot/IMG_1.tif"));
    await pinchTo(1.6);
    expect(layer.style.visibility).toBe("hidden");
    fireEvent.load(layer);
    await elapse(16);
    expect(layer.style.visibility).toBe("visible");
    await pinchTo(1.45);
    expect(layer.style.visibility).toBe("hidden");
  });

  it("a RAW whose zoom window is unsupported uses the one-to-one tier until another photo is shown", async () => {
    zoomAnswer = () => ({ supported: false, previewPath: null, x: 0, y: 0, width: 0, height: 0, imageWidth: 0, imageHeight: 0 });
    await openLoupe([photo(1, "CR3"), photo(2, "CR3")]);
    await pinchTo(2);
    await elapse(400);
    // The high-quality request was already scheduled; its answer is unsupported too.
    const firstPhotoWindows = callsOf("request_zoom_window_cmd").length;
    expect(firstPhotoWindows).toBeGreaterThanOrEqual(1);
    expect(callsOf("request_loupe_preview_cmd").filter((r) => r.tier === "oneToOne")).toEqual([
      { albumId: 3, filePath: "/shoot/IMG_1.CR3", tier: "oneToOne" },
    ]);
    expect(screen.getByTestId("one-to-one-layer")).toBeTruthy();
    await pinchTo(3);
    await elapse(400);
    expect(callsOf("request_zoom_window_cmd")).toHaveLength(firstPhotoWindows);

    fireEvent.keyDown(window, { key: "ArrowRight" });
    await elapse(16);
    expect(screen.queryByTestId("one-to-one-layer")).toBeNull();
    await loadBase({ width: 2400, height: 1600 });
    await pinchTo(2);
    await elapse(150);
    expect(callsOf("request_zoom_window_cmd").at(-1)).toMatchObject({ filePath: "/shoot/IMG_2.CR3" });
  });
});

describe("double-click and panning", () => {
  it.each([
    ["a 2400×1600 preview in a 1200×800 box zooms to 2", { width: 2400, height: 1600 }, 2],
    ["an image smaller than the box zooms to 1.25", { width: 600, height: 400 }, 1.25],
  ])("%s, and a second double-click returns to fit", async (_, natural, expected) => {
    await openLoupe([photo(1)], "1", natural);
    fireEvent.doubleClick(viewer());
    await elapse(16);
    expect(scale()).toBeCloseTo(expected, 6);
    fireEvent.doubleClick(viewer());
    await elapse(16);
    expect(scale()).toBe(1);
  });

  it("answers the menu's zoom toggle, but not the toggle count it found on opening", async () => {
    requestToggle();
    await openLoupe([photo(1)]);
    await elapse(16);
    expect(scale()).toBe(1);
    act(() => requestToggle());
    await elapse(16);
    expect(scale()).toBeCloseTo(2, 6);
  });

  it("pans only when zoomed, and never past the image edge", async () => {
    await openLoupe([photo(1)]);
    const layer = screen.getByTestId("display-box").parentElement!;
    fireEvent.pointerDown(viewer(), { button: 0, pointerId: 1, clientX: 600, clientY: 400 });
    fireEvent.pointerMove(viewer(), { pointerId: 1, clientX: 900, clientY: 500 });
    fireEvent.pointerUp(viewer(), { pointerId: 1 });
    await elapse(16);
    expect(layer.style.transform).toBe("translate(0px, 0px) scale(1)");

    fireEvent.doubleClick(viewer());
    await elapse(16);
    fireEvent.pointerDown(viewer(), { button: 0, pointerId: 1, clientX: 600, clientY: 400 });
    fireEvent.pointerMove(viewer(), { pointerId: 1, clientX: 5600, clientY: 450 });
    await elapse(16);
    expect(viewer().style.cursor).toBe("grabbing");
    fireEvent.pointerUp(viewer(), { pointerId: 1 });
    await elapse(16);
    // At 2× the fitted 1200×800 image is 2400×1600: ±600 across, ±400 down.
    expect(layer.style.transform).toBe("translate(600px, 50px) scale(2)");
    expect(viewer().style.cursor).toBe("grab");
  });
});

describe("stepping through the loupe", () => {
  const photos = Array.from({ length: 30 }, (_, i) => photo(i + 1));

  it("shows the caption, prefetches the neighbours' fit previews and queues thumbnails from 8 before to 11 after", async () => {
    const queued: string[][] = [];
    render(<Harness photos={photos} start="11" queue={(p) => queued.push(p)} />);
    await elapse(0);
    expect(screen.getByTitle("IMG_11.jpg · 11 / 30")).toBeTruthy();
    expect(callsOf("request_loupe_preview_cmd").map((r) => r.filePath)).toEqual([
      "/shoot/IMG_11.jpg",
      "/shoot/IMG_10.jpg",
      "/shoot/IMG_12.jpg",
    ]);
    expect(queued.at(-1)).toEqual(photos.slice(2, 22).map((p) => p.filePath));
    expect(libraryStore.getState().fitUrlsByPath["/shoot/IMG_12.jpg"]).toBe(url("/cache/fit/shoot/IMG_12.jpg"));
    expect(within(screen.getByRole("listbox", { name: "Photo filmstrip" })).getAllByRole("option")).toHaveLength(30);
  });

  it("puts only the filmstrip tiles near the view and the active photo in the page", async () => {
    const many = Array.from({ length: 3000 }, (_, i) => photo(i + 1));
    render(<Harness photos={many} start="2500" />);
    await elapse(0);
    const tiles = within(screen.getByRole("listbox", { name: "Photo filmstrip" })).getAllByRole("option");
    expect(tiles.length).toBeLessThan(100);
    const active = tiles.find((t) => t.getAttribute("aria-selected") === "true");
    expect(active?.getAttribute("aria-label")).toBe("IMG_2500.jpg");
    fireEvent.click(within(screen.getByRole("listbox", { name: "Photo filmstrip" })).getByRole("option", { name: "IMG_2501.jpg" }));
    await elapse(0);
    expect(screen.getByTitle("IMG_2501.jpg · 2501 / 3000")).toBeTruthy();
  });

  it.each([
    ["Left on the first photo does nothing", "1", "ArrowLeft", "IMG_1.jpg · 1 / 30", false],
    ["Right on the last photo does nothing", "30", "ArrowRight", "IMG_30.jpg · 30 / 30", false],
    ["Right steps to the next photo", "1", "ArrowRight", "IMG_2.jpg · 2 / 30", true],
    ["Left steps to the previous photo", "30", "ArrowLeft", "IMG_29.jpg · 29 / 30", true],
  ])("%s", async (_, start, key, caption, prevented) => {
    render(<Harness photos={photos} start={start} />);
    await elapse(0);
    const event = new KeyboardEvent("keydown", { key, cancelable: true, bubbles: true });
    act(() => {
      window.dispatchEvent(event);
    });
    await elapse(0);
    expect(screen.getByTitle(caption)).toBeTruthy();
    expect(event.defaultPrevented).toBe(prevented);
  });

  it("leaves keys with modifiers or typed into a field alone, and Escape goes back to the grid", async () => {
    const onBack = vi.fn();
    render(
      <>
        <input aria-label="search" />
        <Harness photos={photos} start="5" onBack={onBack} />
      </>,
    );
    await elapse(0);
    fireEvent.keyDown(window, { key: "ArrowRight", ctrlKey: true });
    fireEvent.keyDown(screen.getByLabelText("search"), { key: "ArrowRight" });
    expect(screen.getByTitle("IMG_5.jpg · 5 / 30")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  it("starts the next photo at fit, showing its prefetched fit preview at once", async () => {
    setFitUrls({ "/shoot/IMG_2.jpg": "asset://fit-2" });
    await openLoupe(photos);
    fireEvent.doubleClick(viewer());
    await elapse(16);
    fireEvent.click(screen.getByRole("option", { name: "IMG_2.jpg" }));
    await elapse(16);
    expect(scale()).toBe(1);
    expect(screen.getByAltText("IMG_2.jpg").getAttribute("src")).toBe("asset://fit-2");
  });
});

describe("preview sources", () => {
  it("keeps the thumbnail on screen until the fit preview has loaded, then swaps without leaving the zoom", async () => {
    libraryStore.setState({ thumbUrlsByPath: { "/shoot/IMG_1.jpg": "asset://thumb-1" } });
    shell.calls.length = 0;
    const view = render(<Harness photos={[photo(1)]} start="1" />);
    // The fit answer is still on its way: the thumbnail shows.
    expect(screen.getByAltText("IMG_1.jpg").getAttribute("src")).toBe("asset://thumb-1");
    await loadBase({ width: 480, height: 320 });
    fireEvent.doubleClick(viewer());
    await elapse(16);
    const zoomed = scale();
    await elapse(0);
    const fit = url("/cache/fit/shoot/IMG_1.jpg");
    expect(libraryStore.getState().fitUrlsByPath["/shoot/IMG_1.jpg"]).toBe(fit);
    expect(screen.getByAltText("IMG_1.jpg").getAttribute("src")).toBe("asset://thumb-1");
    const loader = view.container.querySelector(`img[src="${fit}"][aria-hidden="true"]`)!;
    fireEvent.load(loader);
    await elapse(16);
    expect(screen.getByAltText("IMG_1.jpg").getAttribute("src")).toBe(fit);
    expect(scale()).toBe(zoomed);
  });
});

describe("similar groups", () => {
  it("keeps a group together, steps through it with Up and Down and shows its size", async () => {
    const photos = [photo(1), photo(2), photo(3), photo(4)];
    const groups = [{ groupId: 9, members: [{ photoId: 4, groupRank: 1 }, { photoId: 2, groupRank: 2 }] }];
    function Grouped() {
      const [active, setActive] = useState<string | null>("4");
      return <LoupeView photos={photos} activePhotoId={active} onActivePhotoIdChange={setActive} onBackToGrid={() => {}} sceneGroups={groups} />;
    }
    render(<Grouped />);
    await elapse(0);
    expect(screen.getByTitle("IMG_4.jpg · 2 / 4")).toBeTruthy();
    expect(screen.getByLabelText("1 more similar images found").textContent).toBe("2");
    const strip = screen.getByRole("listbox", { name: "Similar group" });
    expect([...strip.children].map((c) => c.getAttribute("aria-label"))).toEqual(["IMG_4.jpg", "IMG_2.jpg"]);
    fireEvent.keyDown(window, { key: "ArrowUp" });
    expect(screen.getByTitle("IMG_4.jpg · 2 / 4")).toBeTruthy();
    fireEvent.keyDown(window, { key: "ArrowDown" });
    await elapse(0);
    expect(screen.getByTitle("IMG_2.jpg · 3 / 4")).toBeTruthy();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    await elapse(0);
    expect(screen.getByTitle("IMG_3.jpg · 4 / 4")).toBeTruthy();
    expect(screen.queryByRole("listbox", { name: "Similar group" })).toBeNull();
  });

  it("says so when there is no photo", () => {
    render(<LoupeView photos={[]} activePhotoId={null} onActivePhotoIdChange={() => {}} onBackToGrid={() => {}} />);
    expect(screen.getByText("No photo selected.")).toBeTruthy();
  });
});
