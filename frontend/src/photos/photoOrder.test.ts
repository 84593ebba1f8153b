import { describe, expect, it } from "vitest";
import type { LibraryPhoto } from "./libraryRecords";
import { filterPhotosBySearch, sortPhotos } from "./photoOrder";

const photo = (id: string, name: string, captureTime?: string): LibraryPhoto => ({
  id,
  name,
  status: "imported",
  filePath: `/shoots/day1/${name}`,
  hasWarning: false,
  hasFaces: false,
  ...(captureTime ? { captureTime } : {}),
});

const photos = [
  photo("2", "IMG_10.jpg", "2024:03:05 10:00:00"),
  photo("10", "IMG_2.jpg"),
  photo("3", "img_3.JPG", "2024:03:05 09:00:00"),
];

describe("photo order", () => {
  it("sorts by each field, with reverse negating the id tie-break too", () => {
    const ids = (field: string, reverse: boolean) => sortPhotos(photos, { field, reverse }).map((p) => p.id);
    expect(ids("captureDate", true)).toEqual(["10", "2", "3"]);
    expect(ids("captureDate", false)).toEqual(["3", "2", "10"]);
    expect(ids("fileName", false)).toEqual(["10", "3", "2"]);
    // The import view has no ratings: star rating orders by id alone.
    expect(ids("starRating", true)).toEqual(["10", "3", "2"]);
  });

  it.each([
    // Equal capture times: the id decides, numerically, and reverse flips it.
    ["captureDate", true, [photo("9", "a.jpg", "2024:01:01 10:00:00"), photo("10", "b.jpg", "2024:01:01 10:00:00")], ["10", "9"]],
    ["captureDate", false, [photo("10", "b.jpg", "2024:01:01 10:00:00"), photo("9", "a.jpg", "2024:01:01 10:00:00")], ["9", "10"]],
    // Ids that are not both numbers compare as text.
    ["fileName", false, [photo("b", "x.jpg"), photo("a", "x.jpg")], ["a", "b"]],
    // Letters without regard to case or accents, numbers as numbers.
    ["fileName", false, [photo("1", "Été_10.jpg"), photo("2", "ete_9.jpg"), photo("3", "img_2.jpg")], ["2", "1", "3"]],
    ["modifiedDate", false, [photo("1", "a.jpg"), { ...photo("2", "b.jpg"), indexedAt: "2024-01-01 00:00:00" }], ["2", "1"]],
  ])("sorts by %s (reverse %s) with its tie rules", (field, reverse, list, order) => {
    expect(sortPhotos(list, { field, reverse }).map((p) => p.id)).toEqual(order);
  });

  it("matches the trimmed query in the name or the path, whatever the case", () => {
    expect(filterPhotosBySearch(photos, "  IMG_3 ").map((p) => p.id)).toEqual(["3"]);
    expect(filterPhotosBySearch(photos, "DAY1")).toHaveLength(3);
    expect(filterPhotosBySearch(photos, " ")).toBe(photos);
  });
});
