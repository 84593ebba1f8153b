import { describe, expect, it } from "vitest";
import type { SceneGroup } from "../api/cull";
import { indexSceneGroups } from "./cullList";
import {
  EMPTY_SURVEY,
  hideFromSurvey,
  loupeOrder,
  runPosition,
  shownTiles,
  surveyFollow,
  surveyHeaderText,
  surveyMembers,
  thumbnailWindow,
  tileCaption,
} from "./surveyLogic";

// Group 1 of seven frames (ranks shuffled), group 2 of two, photo 20 alone.
const lookup = indexSceneGroups([
  {
    groupId: "1",
    members: [7, 3, 5, 1, 2, 6, 4].map((id) => ({ photoId: id, groupRank: id === 7 ? null : 8 - id })),
  },
  { groupId: "2", members: [{ photoId: 11, groupRank: 2 }, { photoId: 10, groupRank: 1 }] },
] as unknown as SceneGroup[]);
const all = new Set(["1", "2", "3", "4", "5", "6", "7", "10", "11", "20"]);

describe("survey groups", () => {
  it("orders members by rank, unranked last, and gathers them in the loupe order", () => {
    expect(surveyMembers(lookup, "3")).toEqual(["6", "5", "4", "3", "2", "1", "7"]);
    const photos = ["20", "11", "3", "10", "1"].map((id) => ({ id }));
    expect(loupeOrder(photos, lookup).map((p) => p.id)).toEqual(["20", "10", "11", "3", "1"]);
    expect(surveyMembers(lookup, "20")).toEqual(["20"]);
  });

  it("reads 5 of 7 with two hidden, and single photo outside a group", () => {
    let state = surveyFollow(EMPTY_SURVEY, lookup, "6");
    const members = surveyMembers(lookup, "6");
    state = hideFromSurvey(state, members, all, "1", "6").state;
    state = hideFromSurvey(state, members, all, "2", "6").state;
    const shown = shownTiles(members, state.hidden, all);
    expect(shown).toEqual(["6", "5", "4", "3", "7"]);
    expect(surveyHeaderText(lookup, "6", shown.length)).toBe("Survey · 5 of 7 in group");
    expect(surveyHeaderText(lookup, "20", 1)).toBe("Survey · single photo");
  });

  it("keeps the hidden set within the group and forgets it on moving to another", () => {
    const members = surveyMembers(lookup, "6");
    const hidden = hideFromSurvey(surveyFollow(EMPTY_SURVEY, lookup, "6"), members, all, "5", "6").state;
    expect(surveyFollow(hidden, lookup, "3")).toBe(hidden);
    const moved = surveyFollow(hidden, lookup, "10");
    expect(moved.hidden.size).toBe(0);
    expect(surveyFollow(moved, lookup, "6").hidden.size).toBe(0);
  });

  it("hands the active photo to the best remaining member, and keeps it when none remains", () => {
    const members = surveyMembers(lookup, "10");
    let state = surveyFollow(EMPTY_SURVEY, lookup, "10");
    const first = hideFromSurvey(state, members, all, "10", "10");
    expect(first.activePhotoId).toBe("11");
    const last = hideFromSurvey(first.state, members, all, "11", "11");
    expect(last.activePhotoId).toBe("11");
    expect(shownTiles(members, last.state.hidden, all)).toEqual([]);
    state = hideFromSurvey(state, members, all, "11", "10").state;
    expect(shownTiles(members, state.hidden, new Set(["11"]))).toEqual([]);
  });
});

describe("survey texts and ranges", () => {
  it("splits a tile's caption at the last dot", () => {
    expect([tileCaption("IMG_1.cr3"), tileCaption("a.b.jpeg"), tileCaption(".hidden"), tileCaption("noext")]).toEqual([
      { base: "IMG_1", ext: "CR3" },
      { base: "a.b", ext: "JPEG" },
      { base: ".hidden", ext: "HIDDEN" },
      { base: "noext", ext: null },
    ]);
  });

  it("queues thumbnails from 12 before to 15 after the active photo", () => {
    const order = Array.from({ length: 40 }, (_, i) => ({ id: String(i) }));
    expect(thumbnailWindow(order, "20").map((p) => p.id)).toEqual(order.slice(8, 36).map((p) => p.id));
    expect(thumbnailWindow(order, "2")[0].id).toBe("0");
    expect(thumbnailWindow(order, "missing")).toEqual([]);
  });

  it("outlines the current group as one run in the filmstrip", () => {
    const order = ["20", "10", "11", "3"].map((id) => ({ id }));
    const positions = order.map((_, i) => runPosition(order, i, new Set(["10", "11"])));
    expect(positions).toEqual([null, "first", "last", null]);
    expect(runPosition(order, 0, new Set(["20"]))).toBe("single");
  });
});
