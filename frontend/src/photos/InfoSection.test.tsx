import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { LibraryPhoto } from "./libraryRecords";
import { testPhoto } from "../test/photos";
import { InfoSection } from "./InfoSection";
import { cleanText, formatAperture, formatFileSize, formatFocalLength, formatShutterSpeed } from "./photoInfo";

const photo = (id: string, extra: Partial<LibraryPhoto> = {}) => testPhoto(id, { name: `IMG_${id}.NEF`, ...extra });

describe("Info values", () => {
  it.each([
    [0, undefined],
    [999, "999 B"],
    [1024, "1.0 KB"],
    [5000, "4.9 KB"],
    [20_000, "20 KB"],
    [2_000_000, "1.91 MB"],
    [20_000_000, "19.1 MB"],
  ])("file size %i reads %s", (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });

  it("writes aperture, focal length and shutter speed as photographers read them", () => {
    expect([2.8, 4, 5.66, 0, Number.NaN].map(formatAperture)).toEqual(["f / 2.8", "f / 4", "f / 5.7", undefined, undefined]);
    expect([50, 24.5, 0, -3].map(formatFocalLength)).toEqual(["50 mm", "24.5 mm", undefined, undefined]);
    expect(["1/250 s", "1/250s", " 2 SECONDS ", "1/8000", "30 secs", "  ", "sec"].map(formatShutterSpeed)).toEqual([
      "1/250 sec", "1/250 sec", "2 sec", "1/8000 sec", "30 sec", undefined, undefined,
    ]);
    expect([' "NIKON" ', "'Z 6'", '"', "  ", 'a"b"'].map(cleanText)).toEqual(["NIKON", "Z 6", '"', undefined, 'a"b"']);
  });
});

describe("Info section", () => {
  const camera = { cameraMake: '"NIKON CORPORATION"', cameraModel: "NIKON Z 6", width: 6048, height: 4024 };

  it("shows one photo's metadata in order", () => {
    render(
      <InfoSection
        photos={[photo("1", { ...camera, lens: "NIKKOR Z 50mm f/1.8 S", fileSize: 2_000_000, format: " nef ", aperture: 2.8, shutterSpeed: "1/250 s", iso: 400, focalLength: 50 })]}
      />,
    );
    expect(screen.getByText("NIKON CORPORATION NIKON Z 6")).toBeTruthy();
    expect(screen.getByText("6048 × 4024 · 1.91 MB")).toBeTruthy();
    expect(screen.getByText("NEF")).toBeTruthy();
    const rows = ["Focal length", "Shutter speed", "Aperture", "ISO", "File name"].map((l) => screen.getByText(l).nextSibling?.textContent);
    expect(rows).toEqual(["50 mm", "1/250 sec", "f / 2.8", "400", "IMG_1.NEF"]);
  });

  it("marks values that differ between the selected photos as mixed", () => {
    render(<InfoSection photos={[photo("1", { ...camera, lens: "24-70" }), photo("2", { ...camera, lens: "70-200", iso: 100 })]} />);
    expect(screen.getByText("NIKON CORPORATION NIKON Z 6")).toBeTruthy();
    expect(screen.getByText("6048 × 4024")).toBeTruthy();
    expect(document.body.textContent?.split("< Mixed >")).toHaveLength(4); // lens, ISO, file name
    expect(screen.getByText("File name").nextSibling?.textContent).toBe("< Mixed >");
  });

  it("says when there is nothing to show, and folds away", () => {
    const { rerender } = render(<InfoSection photos={[photo("1", { name: "  " })]} />);
    expect(screen.getByText("No metadata extracted for this photo.")).toBeTruthy();
    rerender(<InfoSection photos={[]} />);
    expect(screen.getByText("Select a photo to see metadata.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Info" }));
    expect(screen.getByRole("button", { name: "Info" }).getAttribute("aria-expanded")).toBe("false");
    expect(screen.queryByText("Select a photo to see metadata.")).toBeNull();
  });
});
