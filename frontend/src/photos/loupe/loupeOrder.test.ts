import { describe, expect, it } from "vitest";
import { testPhoto } from "../../test/photos";
import { buildSceneGroupIndex, fileKind, loupeOrder, membersInRankOrder } from "./loupeOrder";

const photo = (id: string, filePath = `/shoot/${id}.jpg`, format?: string) => testPhoto(id, { filePath, format });

describe("loupeOrder", () => {
  const groups = [
    { groupId: 7, members: [{ photoId: 5, groupRank: 2 }, { photoId: 2, groupRank: 1 }, { photoId: 9, groupRank: null }] },
    { groupId: "b", members: [{ photoId: "10", groupRank: 1 }, { photoId: "4", groupRank: 1 }] },
  ];
  it.each([
    ["without groups the list stays as it is", ["3", "1", "2"], [], ["3", "1", "2"]],
    ["a group is emitted where its first member stands, in rank order", ["1", "5", "3", "2", "9"], groups, ["1", "2", "5", "9", "3"]],
    ["members missing from the list are skipped", ["9", "1"], groups, ["9", "1"]],
    ["equal ranks fall back to the numeric id", ["10", "1", "4"], groups, ["4", "10", "1"]],
    ["a member without rank comes last", ["9", "5"], groups, ["5", "9"]],
  ])("%s", (_, ids, sceneGroups, expected) => {
    const index = buildSceneGroupIndex(sceneGroups);
    expect(loupeOrder(ids.map((id) => photo(id)), index).map((p) => p.id)).toEqual(expected);
  });

  it("lists a group's members by rank, then id", () => {
    expect(membersInRankOrder(groups[0])).toEqual(["2", "5", "9"]);
  });
});

describe("fileKind", () => {
  it.each([
    ["/a/IMG_1.JPG", undefined, "jpeg"],
    ["/a/IMG_1.jpeg", undefined, "jpeg"],
    ["/a/IMG_1.CR3", undefined, "raw"],
    ["/a/IMG_1.dng", undefined, "raw"],
    ["/a/IMG_1.tif", undefined, "other"],
    ["/a/IMG_1.png", undefined, "other"],
    ["/a/raw", undefined, "other"],
    // The recorded format wins over the extension.
    ["/a/IMG_1.bin", "NEF", "raw"],
    ["/a/IMG_1.nef", "tiff", "other"],
    ["/a/IMG_1.x", ".jpg", "jpeg"],
  ])("%s (format %s) is %s", (file, format, kind) => {
    expect(fileKind(photo("1", file, format))).toBe(kind);
  });
});
