// A library photo for view tests: "IMG_<id>.jpg" in /s, imported, with
// whatever the test adds.
import type { LibraryPhoto } from "../photos/libraryRecords";

export function testPhoto(id: string | number, extra: Partial<LibraryPhoto> = {}): LibraryPhoto {
  return {
    id: String(id),
    name: `IMG_${id}.jpg`,
    status: "imported",
    filePath: `/s/IMG_${id}.jpg`,
    hasWarning: false,
    hasFaces: false,
    ...extra,
  };
}
