import { describe, expect, it } from "vitest";
import { acceptFolder, folderOfChosenFiles } from "./folderChoice";

const file = (name: string, extra: { path?: string; webkitRelativePath?: string } = {}) => {
  const f = new File(["x"], name);
  if (extra.path !== undefined) Object.defineProperty(f, "path", { value: extra.path });
  if (extra.webkitRelativePath !== undefined) Object.defineProperty(f, "webkitRelativePath", { value: extra.webkitRelativePath });
  return f;
};

describe("folder choice", () => {
  it("takes only absolute paths as a folder", () => {
    const cases: Array<[string | null, string | null]> = [
      ["/home/ana/Shoots", "/home/ana/Shoots"],
      ["  /home/ana/Shoots  ", "/home/ana/Shoots"],
      ["C:\\Shoots\\Ana", "C:\\Shoots\\Ana"],
      ["Shoots", null],
      ["./Shoots", null],
      ["", null],
      [null, null],
    ];
    for (const [given, want] of cases) expect([given, acceptFolder(given)]).toEqual([given, want]);
  });

  it("finds the folder of a folder input's files from their path, relative path or name", () => {
    expect(folderOfChosenFiles([file("a.jpg", { path: "/home/ana/Shoots/a.jpg" })])).toBe("/home/ana/Shoots");
    expect(folderOfChosenFiles([file("a.jpg", { webkitRelativePath: "Shoots/day1/a.jpg" })])).toBe("Shoots");
    expect(folderOfChosenFiles([file("a.jpg")])).toBe("a.jpg");
    expect(folderOfChosenFiles([])).toBeNull();
  });
});
