import { describe, expect, it } from "vitest";
import { gridLayout, rowHeight, rowSpan, splitFileName, visibleRows } from "./gridGeometry";
import { autoScrollTop, renderedRange } from "./virtualRows";

describe("grid geometry", () => {
  const plain = { nameStrip: false, cullControls: false };
  const cull = { nameStrip: true, cullControls: true };
  it.each([
    ["square boxes share the width", 700, 0, 7, plain, 6, 115],
    ["a wide grid keeps its columns", 1200, 2000, 3, plain, 3, 398],
    ["cards narrower than 104 px drop columns", 700, 0, 12, plain, 6, 115],
    ["one column at the least", 90, 0, 7, plain, 1, 90],
    ["unmeasured: the chosen columns, 96 px boxes", 0, 0, 5, plain, 5, 96],
    ["a low grid lowers the boxes so two rows of cull cards fit", 552, 221, 7, cull, 5, 64],
    ["never below 40 px", 552, 100, 7, cull, 5, 40],
  ])("%s", (_name, width, height, columns, strips, shown, box) => {
    const layout = gridLayout(width, height, columns, strips);
    expect([layout.columns, layout.mediaBox]).toEqual([shown, box]);
    expect(layout.rowSize).toBe(rowHeight(box, strips));
    if (height > 0 && box > 40) expect(2 * layout.rowSize).toBeLessThanOrEqual(height);
  });

  it("adds the name strip, the control strip and 2 px to a row", () => {
    expect(rowHeight(98, { nameStrip: true, cullControls: true })).toBe(98 + 20 + 24 + 2);
    expect(rowHeight(98, { nameStrip: false, cullControls: false })).toBe(100);
  });

  it.each([
    ["IMG_0001.CR3", "IMG_0001", "CR3"],
    ["holiday.final.jpg", "holiday.final", "JPG"],
    [".hidden", ".hidden", ""],
    ["trailing.", "trailing.", ""],
    ["noext", "noext", ""],
  ])("splits %s into stem and extension", (name, stem, ext) => {
    expect(splitFileName(name)).toEqual({ stem, ext });
  });

  it("widens the visible rows by four on each side, within the list", () => {
    expect(visibleRows(0, 500, 100, 50)).toEqual({ first: 0, last: 9 });
    expect(visibleRows(1050, 500, 100, 50)).toEqual({ first: 6, last: 20 });
    expect(visibleRows(4800, 500, 100, 50)).toEqual({ first: 44, last: 49 });
    expect(visibleRows(0, 500, 100, 0)).toBeNull();
    // The last row may be short.
    expect(rowSpan({ first: 2, last: 3 }, 7, 26)).toEqual([14, 26]);
  });

  it("renders the visible rows plus the overscan and scrolls a row in with the least movement", () => {
    expect(renderedRange(0, 540, 100, 1000, 4)).toEqual([0, 9]);
    expect(renderedRange(10_000, 540, 100, 1000, 4)).toEqual([96, 109]);
    expect(renderedRange(0, 0, 100, 3, 4)).toEqual([0, 2]);
    expect(autoScrollTop(500, 300, 600, 100)).toBe(500); // already visible
    expect(autoScrollTop(500, 300, 300, 100)).toBe(300); // above: align to top
    expect(autoScrollTop(500, 300, 900, 100)).toBe(700); // below: align to bottom
  });
});
