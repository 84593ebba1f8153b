import { describe, expect, it } from "vitest";
import { currentPhotoId, steppedPhotoId } from "./photoStepping";

describe("Edit menu photo stepping", () => {
  const ids = ["a", "b", "c"];
  it.each([
    ["next moves one on", "b", 1, "c"],
    ["previous moves one back", "b", -1, "a"],
    ["next stays on the last photo", "c", 1, "c"],
    ["previous stays on the first photo", "a", -1, "a"],
    ["an unlisted photo counts as the first", "zz", 1, "b"],
    ["no current photo counts as the first", null, -1, "a"],
  ] as const)("%s", (_, current, step, expected) => {
    expect(steppedPhotoId(ids, current, step)).toBe(expected);
  });

  it("does nothing on an empty list", () => {
    expect(steppedPhotoId([], "a", 1)).toBeNull();
  });

  it("starts from the focused photo in the grid and from the shown photo in the loupe and survey", () => {
    expect(currentPhotoId("grid", "a", "b")).toBe("b");
    expect(currentPhotoId("loupe", "a", "b")).toBe("a");
    expect(currentPhotoId("survey", null, "b")).toBe("b");
  });
});
