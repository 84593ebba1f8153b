// The header filters above the cull grid (stars, flag, file type,
// orientation, composition, capture information, warnings, duplicates,
// faces) and the one filter that joins them with the category filters.
import type { LibraryPhoto } from "../photos/libraryRecords";
import { categoryPredicate, type CategoryInputs, type CategoryMap } from "./cullCategories";
import { DEFAULT_CULL_PHOTO_UI, type CullFlag } from "./cullPhotoUi";

export type WithOrWithout = "all" | "with" | "without";

export const CAPTURE_INFO_FIELDS = [
  { key: "cameraMake", label: "Camera Name" },
  { key: "cameraModel", label: "Camera Model" },
  { key: "cameraSerial", label: "Camera Serial No." },
  { key: "lens", label: "Lens Model" },
  { key: "lensSerial", label: "Lens Serial No." },
  { key: "photographer", label: "Photographer" },
] as const;

export type CaptureInfoKey = (typeof CAPTURE_INFO_FIELDS)[number]["key"];

export interface HeaderFilters {
  flag: CullFlag | null;
  stars: ReadonlySet<number>;
  fileType: "all" | "raw" | "jpeg";
  orientation: "all" | "landscape" | "portrait";
  composition: "all" | "single" | "duo" | "group";
  captureInfo: Readonly<Record<CaptureInfoKey, ReadonlySet<string>>>;
  warnings: WithOrWithout;
  duplicates: WithOrWithout;
  faces: WithOrWithout;
}

export function defaultHeaderFilters(): HeaderFilters {
  return {
    flag: null,
    stars: new Set(),
    fileType: "all",
    orientation: "all",
    composition: "all",
    captureInfo: {
      cameraMake: new Set(),
      cameraModel: new Set(),
      cameraSerial: new Set(),
      lens: new Set(),
      lensSerial: new Set(),
      photographer: new Set(),
    },
    warnings: "all",
    duplicates: "all",
    faces: "all",
  };
}

export const RAW_TYPES: ReadonlySet<string> = new Set([
  "DNG", "CRW", "CR2", "CR3", "NEF", "NRW", "ARW", "SRF", "SR2", "RAF", "ORF", "RW2", "PEF", "PTX", "SRW",
  "X3F", "RWL", "MRW", "ERF", "3FR", "FFF", "IIQ", "KDC", "DCR", "MOS", "MEF", "BAY", "RAW", "ARI",
]);

export function headerFiltersActive(f: HeaderFilters): boolean {
  return (
    f.flag !== null ||
    f.stars.size > 0 ||
    f.fileType !== "all" ||
    f.orientation !== "all" ||
    f.composition !== "all" ||
    CAPTURE_INFO_FIELDS.some(({ key }) => f.captureInfo[key].size > 0) ||
    f.warnings !== "all" ||
    f.duplicates !== "all" ||
    f.faces !== "all"
  );
}

const withOrWithout = (choice: WithOrWithout, value: boolean) => choice === "all" || (choice === "with") === value;

function matchesOrientation(photo: LibraryPhoto, orientation: HeaderFilters["orientation"]): boolean {
  if (orientation === "all") return true;
  const { width, height } = photo;
  if (!width || !height || width <= 0 || height <= 0) return false;
  return (width >= height) === (orientation === "landscape");
}

function matchesFileType(photo: LibraryPhoto, fileType: HeaderFilters["fileType"]): boolean {
  if (fileType === "all") return true;
  const format = (photo.format ?? "").trim().toUpperCase();
  return fileType === "raw" ? RAW_TYPES.has(format) : format === "JPG" || format === "JPEG";
}

export function matchesHeaderFilters(photo: LibraryPhoto, f: HeaderFilters, inputs: CategoryInputs): boolean {
  const ui = inputs.uiById[photo.id] ?? DEFAULT_CULL_PHOTO_UI;
  if (f.flag !== null && ui.flag !== f.flag) return false;
  if (f.stars.size > 0 && !f.stars.has(ui.rating)) return false;
  if (!matchesFileType(photo, f.fileType)) return false;
  if (!matchesOrientation(photo, f.orientation)) return false;
  if (f.composition !== "all" && photo.composition !== f.composition) return false;
  for (const { key } of CAPTURE_INFO_FIELDS) {
    const wanted = f.captureInfo[key];
    if (wanted.size === 0) continue;
    const value = (photo[key] ?? "").trim();
    if (value === "" || !wanted.has(value)) return false;
  }
  return (
    withOrWithout(f.warnings, photo.hasWarning) &&
    withOrWithout(f.duplicates, inputs.duplicateIds.has(photo.id)) &&
    withOrWithout(f.faces, photo.hasFaces)
  );
}

// The photos that pass the category filters and every header filter.
export function filterCullPhotos(
  photos: readonly LibraryPhoto[],
  categories: CategoryMap,
  headers: HeaderFilters,
  inputs: CategoryInputs,
): LibraryPhoto[] {
  const passes = categoryPredicate(categories, inputs);
  return photos.filter((p) => passes(p.id) && matchesHeaderFilters(p, headers, inputs));
}

const captureCollator = new Intl.Collator(undefined, { sensitivity: "base" });

export function captureInfoOptions(photos: readonly LibraryPhoto[]): Record<CaptureInfoKey, string[]> {
  const options = {} as Record<CaptureInfoKey, string[]>;
  for (const { key } of CAPTURE_INFO_FIELDS) {
    const values = new Set<string>();
    for (const photo of photos) {
      const value = (photo[key] ?? "").trim();
      if (value !== "") values.add(value);
    }
    options[key] = [...values].sort(captureCollator.compare);
  }
  return options;
}

export function toggleStar(f: HeaderFilters, rating: number): HeaderFilters {
  const stars = new Set(f.stars);
  if (!stars.delete(rating)) stars.add(rating);
  return { ...f, stars };
}

// Pressing the active flag button clears it.
export const pressFlag = (f: HeaderFilters, flag: CullFlag): HeaderFilters => ({ ...f, flag: f.flag === flag ? null : flag });

export function toggleCaptureInfo(f: HeaderFilters, key: CaptureInfoKey, value: string): HeaderFilters {
  const values = new Set(f.captureInfo[key]);
  if (!values.delete(value)) values.add(value);
  return { ...f, captureInfo: { ...f.captureInfo, [key]: values } };
}
