import { describe, expect, it } from "vitest";
import { testPhoto } from "../test/photos";
import {
  activeCategoryCount,
  categoryCounts,
  checkInTree,
  isIndeterminate,
  categoryPredicate,
  toggleAlone,
  type CategoryInputs,
  type CategoryMap,
} from "./cullCategories";
import {
  captureInfoOptions,
  defaultHeaderFilters,
  filterCullPhotos,
  headerFiltersActive,
  pressFlag,
  toggleCaptureInfo,
  toggleStar,
  type HeaderFilters,
} from "./cullFilters";
import { uiOfRow, type CullPhotoUi, type CullRowSignals } from "./cullPhotoUi";

const photo = testPhoto;

// One photo per situation the categories tell apart.
const rowList: CullRowSignals[] = [
  { photoId: 1, rating: 5 },
  { photoId: 2, rating: 3 },
  { photoId: 3, rating: 1 },
  { photoId: 4, rating: 0 },
  { photoId: 5, rating: 3, labelReason: "Motion Blur detected" },
  { photoId: 6, rating: 4, hasClosedEyes: true },
  { photoId: 7, rating: 3, scoresJson: '{"exposure_issue":"over"}' },
  { photoId: 8, rating: 2, scoresJson: '{"exposureIssue":"under"}', userFlag: "picked" },
];
const rowsByPhotoId = new Map(rowList.map((r) => [String(r.photoId), r]));
const uiById: Record<string, CullPhotoUi> = Object.fromEntries(rowList.map((r) => [String(r.photoId), uiOfRow(r)]));
const inputs: CategoryInputs = { uiById, rowsByPhotoId, duplicateIds: new Set(["2", "3", "99"]) };
const photos = rowList.map((r) => photo(String(r.photoId)));
const ids = photos.map((p) => p.id);

const passing = (map: CategoryMap, headers: HeaderFilters = defaultHeaderFilters(), list = photos, given = inputs) =>
  filterCullPhotos(list, map, headers, given).map((p) => p.id);

describe("category filters", () => {
  it("match each category as its test says", () => {
    const cases: Array<[CategoryMap, string[]]> = [
      [{}, ids],
      [{ "my-selections": true }, ["8"]],
      [{ selected: true }, ["1", "6"]],
      [{ "for-review": true }, ["2", "3", "5", "6", "7", "8"]],
      [{ blurred: true }, ["5"]],
      [{ "closed-eyes": true }, ["6"]],
      [{ "low-exposure": true }, ["8"]],
      [{ "high-exposure": true }, ["7"]],
      [{ borderline: true }, ["2"]],
      [{ rejected: true }, ["3"]],
      [{ duplicates: true }, ["2", "3"]],
      [{ unrated: true }, ["4"]],
      [{ unrated: true, "closed-eyes": true, selected: false }, ["4", "6"]],
    ];
    for (const [map, expected] of cases) expect(passing(map), JSON.stringify(map)).toEqual(expected);
  });

  it("counts every photo of the view and the run's duplicate ids even when not shown", () => {
    expect(categoryCounts(ids, inputs)).toEqual({
      "my-selections": 1,
      "ai-selections": 2,
      selected: 2,
      "for-review": 6,
      blurred: 1,
      "closed-eyes": 1,
      "low-exposure": 1,
      "high-exposure": 1,
      borderline: 1,
      rejected: 1,
      duplicates: 3,
      unrated: 1,
    });
  });

  it("moves a rejected photo set to 0 stars from Rejected to Unrated", () => {
    const zeroed: CategoryInputs = { ...inputs, uiById: { ...uiById, "3": { ...uiById["3"], rating: 0 } } };
    expect(categoryPredicate({ rejected: true }, zeroed)("3")).toBe(false);
    expect(categoryPredicate({ unrated: true }, zeroed)("3")).toBe(true);
  });

  it("checks a group's children with it and shows a partly checked group as indeterminate", () => {
    let map = checkInTree({}, "for-review", true);
    expect(activeCategoryCount(map)).toBe(7);
    expect(isIndeterminate(map, "for-review")).toBe(false);
    map = checkInTree(map, "blurred", false);
    expect(map["for-review"]).toBe(false);
    expect(isIndeterminate(map, "for-review")).toBe(true);
    expect(checkInTree(checkInTree({}, "selected", true), "selected", true)["ai-selections"]).toBe(true);
    expect(checkInTree({ duplicates: true }, "unrated", true)).toEqual({ duplicates: true, unrated: true });
  });

  it("toggles a colour dot's id alone, leaving the group's children", () => {
    const map = toggleAlone({ blurred: true }, "for-review");
    expect(map).toEqual({ blurred: true, "for-review": true });
    expect(toggleAlone(map, "for-review")["for-review"]).toBe(false);
  });
});

describe("header filters", () => {
  it("start inactive and become active on any change", () => {
    const none = defaultHeaderFilters();
    expect(headerFiltersActive(none)).toBe(false);
    for (const changed of [
      pressFlag(none, "picked"),
      toggleStar(none, 0),
      { ...none, faces: "without" as const },
      toggleCaptureInfo(none, "lens", "50mm"),
    ]) {
      expect(headerFiltersActive(changed)).toBe(true);
    }
    expect(pressFlag(pressFlag(none, "rejected"), "rejected").flag).toBeNull();
    expect(headerFiltersActive(toggleStar(toggleStar(none, 4), 4))).toBe(false);
  });

  it("choose exact star ratings, not a minimum", () => {
    const stars = toggleStar(toggleStar(defaultHeaderFilters(), 3), 5);
    const rated: CategoryInputs = {
      ...inputs,
      uiById: { a: { ...uiById["1"], rating: 3 }, b: { ...uiById["1"], rating: 4 }, c: { ...uiById["1"], rating: 5 } },
    };
    expect(passing({}, stars, [photo("a"), photo("b"), photo("c")], rated)).toEqual(["a", "c"]);
  });

  it("test the photo's own fields", () => {
    const list = [
      photo("raw", { format: " cr3 ", width: 6000, height: 4000, composition: "duo", lens: " 85mm ", hasFaces: true }),
      photo("jpg", { format: "JPEG", width: 3000, height: 4000, composition: "single", hasWarning: true }),
      photo("nosize", { format: "jpg" }),
    ];
    const none = defaultHeaderFilters();
    const cases: Array<[Partial<HeaderFilters>, string[]]> = [
      [{ fileType: "raw" }, ["raw"]],
      [{ fileType: "jpeg" }, ["jpg", "nosize"]],
      [{ orientation: "portrait" }, ["jpg"]],
      [{ orientation: "landscape" }, ["raw"]],
      [{ composition: "duo" }, ["raw"]],
      [{ warnings: "with" }, ["jpg"]],
      [{ warnings: "without" }, ["raw", "nosize"]],
      [{ faces: "with" }, ["raw"]],
      [{ duplicates: "without" }, ["raw", "jpg", "nosize"]],
      [{ captureInfo: toggleCaptureInfo(none, "lens", "85mm").captureInfo }, ["raw"]],
    ];
    for (const [change, expected] of cases) {
      expect(passing({}, { ...none, ...change }, list), JSON.stringify(change)).toEqual(expected);
    }
  });

  it("join the category filters: a photo must pass both", () => {
    expect(passing({ "for-review": true }, pressFlag(defaultHeaderFilters(), "picked"))).toEqual(["8"]);
    expect(passing({}, { ...defaultHeaderFilters(), duplicates: "with" })).toEqual(["2", "3"]);
  });

  it("offer each capture field's distinct values, sorted without regard to case or accents", () => {
    const options = captureInfoOptions([
      photo("1", { cameraMake: "nikon" }),
      photo("2", { cameraMake: " Canon " }),
      photo("3", { cameraMake: "Élan" }),
      photo("4", { cameraMake: "Canon" }),
      photo("5", { cameraMake: "   " }),
    ]);
    expect(options.cameraMake).toEqual(["Canon", "Élan", "nikon"]);
    expect(options.lens).toEqual([]);
  });
});
