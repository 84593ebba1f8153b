import { describe, expect, it } from "vitest";
import type { CullResultRow, SceneGroup } from "../api/cull";
import type { LibraryPhoto } from "../photos/libraryRecords";
import { categoryPredicate, type CategoryMap } from "./cullCategories";
import { buildCullList, cullCountText, exportPhotoPaths, focusInGrid, indexSceneGroups, isGroupedList, type CullListInputs } from "./cullList";
import { uiOfRow } from "./cullPhotoUi";

const photo = (id: number): LibraryPhoto => ({
  id: String(id),
  name: `IMG_${id}.jpg`,
  status: "imported",
  filePath: `/shoot/IMG_${id}.jpg`,
  captureTime: `2024-05-01 10:00:${String(id).padStart(2, "0")}`,
  hasWarning: false,
  hasFaces: false,
});

// Two bursts (1-3 ranked 2,1,3; 5-6) and lone frames 4 and 7.
const groups: SceneGroup[] = [
  { groupId: "g1", groupSize: 3, distanceThreshold: 0.3, algorithm: "complete_linkage_diameter", members: [
    { photoId: 2, groupRank: 1 }, { photoId: 1, groupRank: 2 }, { photoId: 3, groupRank: 3 },
  ] as never },
  { groupId: "g2", groupSize: 2, distanceThreshold: 0.3, algorithm: "complete_linkage_diameter", members: [
    { photoId: 5, groupRank: 1 }, { photoId: 6, groupRank: 2 },
  ] as never },
];
const photos = [1, 2, 3, 4, 5, 6, 7].map(photo);
const ratings: Record<number, number> = { 1: 5, 2: 3, 3: 5, 4: 5, 5: 1, 6: 5, 7: 3 };
const resultsById = new Map(Object.entries(ratings).map(([id, rating]) => [id, { photoId: Number(id), rating } as CullResultRow]));
const uiById = Object.fromEntries([...resultsById].map(([id, row]) => [id, uiOfRow(row)]));
const duplicateIds = new Set(["1", "3", "6"]);

function inputs(extra: Partial<CullListInputs> = {}): CullListInputs {
  const base = {
    photos,
    phase: "done" as const,
    categoryFilters: {} as CategoryMap,
    headerFiltersActive: false,
    duplicatesViewMode: "grouped" as const,
    searchQuery: "",
    personPhotoIds: null,
    personFilterSet: false,
    sceneGroups: groups,
    sceneIndex: indexSceneGroups(groups),
    sortField: "captureDate",
    sortReverse: false,
    ratingOf: () => undefined,
    ...extra,
  };
  return {
    passesFilters: (p) => categoryPredicate(base.categoryFilters, { uiById, rowsByPhotoId: resultsById, duplicateIds })(p.id),
    ...base,
  };
}

const ids = (list: LibraryPhoto[]) => list.map((p) => p.id).join(",");

describe("flat or grouped", () => {
  const cases: Array<{ name: string; extra: Partial<CullListInputs>; grouped: boolean }> = [
    { name: "nothing active", extra: {}, grouped: true },
    { name: "duplicates alone, grouped view", extra: { categoryFilters: { duplicates: true } }, grouped: true },
    { name: "duplicates alone, individual view", extra: { categoryFilters: { duplicates: true }, duplicatesViewMode: "individual" }, grouped: false },
    { name: "duplicates and selected", extra: { categoryFilters: { duplicates: true, selected: true } }, grouped: false },
    { name: "duplicates with a search", extra: { categoryFilters: { duplicates: true }, searchQuery: "IMG" }, grouped: false },
    { name: "an unchecked category", extra: { categoryFilters: { selected: false } }, grouped: true },
    { name: "a checked category", extra: { categoryFilters: { selected: true } }, grouped: false },
    { name: "a header filter", extra: { headerFiltersActive: true }, grouped: false },
    { name: "a person", extra: { personFilterSet: true }, grouped: false },
    { name: "a blank search", extra: { searchQuery: "  " }, grouped: true },
    { name: "a search", extra: { searchQuery: "img_1" }, grouped: false },
    { name: "no scene groups", extra: { sceneGroups: [] }, grouped: false },
    { name: "a run not yet shown", extra: { phase: "running" }, grouped: false },
  ];
  it.each(cases)("$name", ({ extra, grouped }) => {
    expect(isGroupedList(inputs(extra))).toBe(grouped);
    expect(buildCullList(inputs(extra)).grouped).toBe(grouped);
  });
});

describe("the grid list", () => {
  it("shows each scene group once, at its rank-1 member, with singletons for lone frames", () => {
    const list = buildCullList(inputs());
    expect(ids(list.grid)).toBe("2,4,5,7");
    expect(ids(list.sorted)).toBe("1,2,3,4,5,6,7");
    expect(list.groupMeta["2"]).toEqual({ groupId: "g1", groupSize: 3 });
    expect(list.groupMeta["4"]).toEqual({ groupId: "singleton_4", groupSize: 1 });
  });

  it("represents a group by its best-ranked remaining member when rank 1 is filtered out", () => {
    // Duplicates 1, 3 (ranks 2 and 3 of g1) and 6 (rank 2 of g2).
    const list = buildCullList(inputs({ categoryFilters: { duplicates: true } }));
    expect(ids(list.grid)).toBe("1,6");
    expect(list.groupMeta["1"]).toEqual({ groupId: "g1", groupSize: 3 });
  });

  it("shows every duplicate without stack badges in the individual view", () => {
    const list = buildCullList(inputs({ categoryFilters: { duplicates: true }, duplicatesViewMode: "individual" }));
    expect([ids(list.grid), Object.keys(list.groupMeta).length]).toEqual(["1,3,6", 0]);
  });

  it("keeps stack badges on a list made flat by a filter", () => {
    const list = buildCullList(inputs({ categoryFilters: { selected: true } }));
    expect(ids(list.grid)).toBe("1,3,4,6");
    expect(list.groupMeta["3"]).toEqual({ groupId: "g1", groupSize: 3 });
    expect("4" in list.groupMeta).toBe(false);
  });

  it("ignores the filters before the run is shown, then searches, narrows to the person and sorts", () => {
    const list = buildCullList(
      inputs({ phase: "running", categoryFilters: { selected: true }, personPhotoIds: new Set(["1", "2", "3", "5"]), personFilterSet: true, searchQuery: "IMG_", sortField: "starRating", sortReverse: true, ratingOf: (p) => (p.id === "3" ? 5 : undefined) }),
    );
    expect([ids(list.grid), Object.keys(list.groupMeta).length]).toEqual(["3,5,2,1", 0]);
  });
});

describe("focus when returning to the grid", () => {
  const index = indexSceneGroups(groups);
  const cases: Array<[string, string | null, number[], string | null]> = [
    ["empty grid", "2", [], null],
    ["previous still shown", "4", [2, 4, 5], "4"],
    ["hidden member moves to its group's first shown member", "3", [1, 4], "1"],
    ["hidden lone frame goes to the first photo", "7", [2, 4], "2"],
    ["none before", null, [5, 7], "5"],
  ];
  it.each(cases)("%s", (_name, previous, grid, want) => {
    expect(focusInGrid(previous, grid.map(photo), index)).toBe(want);
  });
});

it("count text", () => {
  expect(cullCountText(120, 40, 3)).toBe("3 selected · 40 of 120 photos");
  expect(cullCountText(120, 120, 3)).toBe("3 of 120 photos");
  expect(cullCountText(120, 40, 0)).toBe("40 of 120 photos");
  expect(cullCountText(120, 120, 0)).toBe("120 photos");
});

it("exports the filtered list, or only its selected photos, skipping photos without a file", () => {
  const shown = [photo(4), { ...photo(2), filePath: "" }, photo(7)];
  expect(exportPhotoPaths(shown, [])).toEqual(["/shoot/IMG_4.jpg", "/shoot/IMG_7.jpg"]);
  // Photo 5 is selected but filtered out: it is not exported.
  expect(exportPhotoPaths(shown, ["7", "5"])).toEqual(["/shoot/IMG_7.jpg"]);
});
