import { describe, expect, it } from "vitest";
import {
  clampOffsets,
  frameCropLayout,
  toggleScale,
  visibleRegion,
  wheelScale,
  windowPlacement,
  zoomAbout,
} from "./zoomGeometry";

const box = { width: 1200, height: 800 };

describe("double-click target", () => {
  it.each([
    ["a 2400×1600 preview in a 1200×800 box shows one preview pixel per screen pixel", { width: 2400, height: 1600 }, 2],
    ["an image smaller than the box zooms to the floor of 1.25", { width: 600, height: 400 }, 1.25],
    ["a huge image stops at 12", { width: 24000, height: 16000 }, 12],
    ["an unknown size zooms to 2", null, 2],
  ])("%s", (_, natural, scale) => {
    expect(toggleScale(box, natural)).toBeCloseTo(scale, 6);
  });
});

describe("zoom about a point", () => {
  const natural = { width: 2400, height: 1600 };
  it("keeps the point under the pointer still and clamps the scale to 1..12", () => {
    const t = zoomAbout({ scale: 1, tx: 0, ty: 0 }, 2, 100, 50, box, natural)!;
    expect(t).toEqual({ scale: 2, tx: -100, ty: -50 });
    expect(zoomAbout(t, 40, 0, 0, box, natural)!.scale).toBe(12);
    expect(zoomAbout(t, 0.2, 0, 0, box, natural)).toEqual({ scale: 1, tx: 0, ty: 0 });
  });

  it("ignores a change below 0.0004", () => {
    expect(zoomAbout({ scale: 2, tx: 0, ty: 0 }, 2.0003, 10, 10, box, natural)).toBeNull();
  });

  it.each([
    // At 2× a 1200×800 fitted image is 2400×1600: offsets may reach ±600, ±400.
    ["an image wider than the box stays covering it", natural, { scale: 2, tx: 5000, ty: -5000 }, { tx: 600, ty: -400 }],
    ["offsets inside the limits are kept", natural, { scale: 2, tx: -300, ty: 100 }, { tx: -300, ty: 100 }],
    // A square image at 1.2× is 960 px wide: it cannot cover 1200 px, so it stays centred across.
    ["an axis narrower than the box stays centred", { width: 1000, height: 1000 }, { scale: 1.2, tx: 300, ty: 50 }, { tx: 0, ty: 50 }],
    ["at fit the image is centred", natural, { scale: 1, tx: 40, ty: 40 }, { tx: 0, ty: 0 }],
  ])("offsets: %s", (_, image, t, expected) => {
    expect(clampOffsets(t, box, image)).toMatchObject(expected);
  });
});

describe("wheel", () => {
  it.each([
    ["a mouse notch up", { deltaY: -100, deltaMode: 0, ctrlKey: false, shiftKey: false }, 1.15],
    ["a mouse notch down", { deltaY: 100, deltaMode: 0, ctrlKey: false, shiftKey: false }, 1 / 1.15],
    ["a line-mode wheel is a notch however small", { deltaY: -3, deltaMode: 1, ctrlKey: false, shiftKey: false }, 1.15],
    ["a pinch (Ctrl+wheel)", { deltaY: -50, deltaMode: 0, ctrlKey: true, shiftKey: false }, Math.exp(0.45)],
    ["trackpad scrolling is damped", { deltaY: -20, deltaMode: 0, ctrlKey: false, shiftKey: false }, Math.exp(20 * 0.009 * 0.65)],
    ["Shift turns a small delta into a notch", { deltaY: -20, deltaMode: 0, ctrlKey: false, shiftKey: true }, 1.15],
  ])("%s", (_, e, factor) => {
    expect(wheelScale(2, e)).toBeCloseTo(2 * factor, 9);
  });
});

describe("zoom-window region", () => {
  const natural = { width: 2400, height: 1600 };
  it("covers the visible quarter plus 10 % margins at the screen's density", () => {
    // 2× centred: the middle half of the image on each axis is visible.
    const r = visibleRegion({ scale: 2, tx: 0, ty: 0 }, box, natural, null, 2)!;
    expect(r.x).toBeCloseTo(0.2, 9);
    expect(r.y).toBeCloseTo(0.2, 9);
    expect(r.width).toBeCloseTo(0.6, 9);
    expect(r.height).toBeCloseTo(0.6, 9);
    expect(r.maxEdge).toBe(Math.round(1200 * 2 * 1.2));
  });

  it("clamps the margins at the image edge and maps the offsets back", () => {
    // Panned fully to the left edge of the image.
    const r = visibleRegion({ scale: 2, tx: 600, ty: 0 }, box, natural, null, 1)!;
    expect(r.x).toBe(0);
    expect(r.width).toBeCloseTo(0.55, 9);
  });

  it("has no region for a tiny container, an unloaded image or a sliver", () => {
    expect(visibleRegion({ scale: 2, tx: 0, ty: 0 }, { width: 7, height: 800 }, natural, null, 1)).toBeNull();
    expect(visibleRegion({ scale: 2, tx: 0, ty: 0 }, box, { width: 1, height: 1 }, null, 1)).toBeNull();
    // A square photo in a wide box at 12×, panned past the side bar region: nothing of the image shows.
    expect(visibleRegion({ scale: 12, tx: 6000, ty: 0 }, box, { width: 1000, height: 1000 }, null, 1)).toBeNull();
  });

  it("measures fractions of the image fitted inside the photo's display box", () => {
    // A 3:2 photo whose preview is square (a wrong-aspect preview) fills the
    // middle 2/3 of the display box's width.
    const r = visibleRegion({ scale: 1, tx: 0, ty: 0 }, box, { width: 1000, height: 1000 }, { width: 3000, height: 2000 }, 1)!;
    expect(r.x).toBe(0);
    expect(r.width).toBe(1);
  });
});

describe("drawing a zoom window", () => {
  const win = { src: "w", x: 600, y: 400, width: 1200, height: 800, imageWidth: 2400, imageHeight: 1600 };
  it("places the window in percent of the display box", () => {
    expect(windowPlacement(win, { width: 2400, height: 1600 }, { width: 6000, height: 4000 })).toEqual({
      left: 25,
      top: 25,
      width: 50,
      height: 50,
    });
  });

  it("letterboxes a wider natural image inside a taller display box", () => {
    // Natural 2:1 in a 1:1 display box: the image is 50 % high, starting at 25 %.
    const p = windowPlacement({ ...win, x: 0, y: 0, width: 2400, height: 1600 }, { width: 2000, height: 1000 }, { width: 1000, height: 1000 });
    expect(p).toEqual({ left: 0, top: 25, width: 100, height: 50 });
  });

  it("shows only the crop of a frame crop", () => {
    const layout = frameCropLayout({ x: 0.25, y: 0.5, w: 0.5, h: 0.25 }, { width: 4000, height: 2000 });
    expect(layout).toEqual({ aspect: { width: 2000, height: 500 }, width: 200, height: 400, left: -50, top: -200 });
  });
});
