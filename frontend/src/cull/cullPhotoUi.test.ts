import { describe, expect, it } from "vitest";
import {
  cardColorOf,
  colorLabelOfUser,
  DEFAULT_CULL_PHOTO_UI,
  exposureIssueOf,
  flagOfBackend,
  ratingAfterStarClick,
  uiOfRow,
  withColorLabel,
  withRating,
  type CullPhotoUi,
  type CullRowSignals,
} from "./cullPhotoUi";

describe("the state of a result row", () => {
  const cases: Array<[string, Partial<CullRowSignals>, CullPhotoUi]> = [
    ["a rating of 4.6 rounds to 5 and is selected", { rating: 4.6 }, { rating: 5, outcome: "selected", colorLabel: "selected", flag: "unflagged" }],
    ["the user's purple wins over a high rating", { rating: 5, userColor: "Purple" }, { rating: 5, outcome: "selected", colorLabel: "closedEyes", flag: "unflagged" }],
    ["closed eyes colour the photo and keep the outcome of its rating", { rating: 2, hasClosedEyes: true }, { rating: 2, outcome: "review", colorLabel: "closedEyes", flag: "unflagged" }],
    ["an over-exposure score reads as high exposure", { rating: 1, scoresJson: '{"exposure_issue":"over"}' }, { rating: 1, outcome: "rejected", colorLabel: "highExposure", flag: "unflagged" }],
    ["the user's label goes before the AI's hints", { rating: 3, userLabel: " SELECTED ", hasClosedEyes: true }, { rating: 3, outcome: "review", colorLabel: "selected", flag: "unflagged" }],
    ["ratings beyond the scale are clamped", { rating: 9, userFlag: "flag_rejected" }, { rating: 5, outcome: "selected", colorLabel: "selected", flag: "rejected" }],
    ["a missing rating is 0 and rejected", { rating: null, userFlag: " Picked " }, { rating: 0, outcome: "rejected", colorLabel: "rejected", flag: "picked" }],
  ];
  it.each(cases)("%s", (_name, row, expected) => {
    expect(uiOfRow({ photoId: 1, ...row })).toEqual(expected);
  });
});

describe("mapping rules", () => {
  it("reads the back-end's flags and the user's label or colour", () => {
    expect([null, "picked", "FLAG_REJECTED", "rejected", "maybe"].map(flagOfBackend)).toEqual([
      "unflagged",
      "picked",
      "rejected",
      "rejected",
      "unflagged",
    ]);
    expect(colorLabelOfUser("low_exposure", "red")).toBe("lowExposure");
    expect(colorLabelOfUser(null, "cyan")).toBe("highExposure");
    expect(colorLabelOfUser("green-ish", "yellow")).toBeNull();
  });

  it("takes the exposure issue from either key and ignores broken scores", () => {
    expect(exposureIssueOf({ photoId: 1, scoresJson: '{"exposureIssue":"under"}' })).toBe("under");
    expect(exposureIssueOf({ photoId: 1, scoresJson: '{"exposure_issue":"none","exposureIssue":"over"}' })).toBeNull();
    expect(exposureIssueOf({ photoId: 1, scoresJson: "{not json" })).toBeNull();
    expect(exposureIssueOf({ photoId: 1, scoresJson: { exposure_issue: "over" } })).toBe("over");
  });

  it("clicking the third star of a photo rated 3 clears it to a rejected 0", () => {
    const rated3 = withRating(DEFAULT_CULL_PHOTO_UI, 3);
    expect(withRating(rated3, ratingAfterStarClick(rated3.rating, 3))).toEqual({
      rating: 0,
      outcome: "rejected",
      colorLabel: "rejected",
      flag: "unflagged",
    });
    expect(ratingAfterStarClick(3, 4)).toBe(4);
  });

  it("a manual rating replaces an AI colour, and Review on a 5 sets 3", () => {
    const closedEyes: CullPhotoUi = { rating: 4, outcome: "selected", colorLabel: "closedEyes", flag: "picked" };
    expect(withRating(closedEyes, 4).colorLabel).toBe("selected");
    expect(withColorLabel({ ...closedEyes, rating: 5 }, "review")).toEqual({
      rating: 3,
      outcome: "review",
      colorLabel: "review",
      flag: "picked",
    });
  });

  it("paints a card by its colour label, and without a state in the neutral colour", () => {
    expect(cardColorOf(uiOfRow({ photoId: 1, rating: 5, userColor: "purple" }))).toBe("#3A2A42");
    expect(cardColorOf(null)).toBe("#1c1c1c");
  });
});
