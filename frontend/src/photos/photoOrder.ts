// Search and sort of an album's photo list.
import type { LibraryPhoto } from "./libraryRecords";

// The photos with these ids, in the ids' order; ids not among them are skipped.
export function photosWithIds(photos: readonly LibraryPhoto[], ids: readonly string[]): LibraryPhoto[] {
  const byId = new Map(photos.map((p) => [p.id, p]));
  return ids.map((id) => byId.get(id)).filter((p): p is LibraryPhoto => p !== undefined);
}

export function filterPhotosBySearch(photos: LibraryPhoto[], query: string): LibraryPhoto[] {
  const q = query.trim().toLowerCase();
  if (q === "") return photos;
  return photos.filter((p) => p.name.toLowerCase().includes(q) || p.filePath.toLowerCase().includes(q));
}

export const SORT_FIELDS = [
  { id: "captureDate", label: "Capture Date" },
  { id: "modifiedDate", label: "Modified Date" },
  { id: "fileName", label: "File Name" },
  { id: "starRating", label: "Star Rating" },
] as const;

export function sortFieldLabel(field: string): string {
  return SORT_FIELDS.find((f) => f.id === field)?.label ?? field;
}

const naturalOrder = new Intl.Collator("en", { numeric: true, sensitivity: "base" });
const textOrder = new Intl.Collator();

// Two missing values are equal; a present one comes first.
function compareDates(a: string | undefined, b: string | undefined): number {
  if (a === undefined && b === undefined) return 0;
  if (a === undefined) return 1;
  if (b === undefined) return -1;
  return textOrder.compare(a, b);
}

function compareIds(a: string, b: string): number {
  const x = Number(a);
  const y = Number(b);
  if (Number.isFinite(x) && Number.isFinite(y)) return x - y;
  return a < b ? -1 : a > b ? 1 : 0;
}

export interface SortOptions {
  field: string;
  reverse: boolean;
  getRating?: (photo: LibraryPhoto) => number | undefined;
}

// A stable sorted copy; reverse negates the whole comparison, ties included.
export function sortPhotos(photos: LibraryPhoto[], { field, reverse, getRating }: SortOptions): LibraryPhoto[] {
  const byField = (a: LibraryPhoto, b: LibraryPhoto): number => {
    switch (field) {
      case "captureDate":
        return compareDates(a.captureTime, b.captureTime);
      case "modifiedDate":
        return compareDates(a.indexedAt, b.indexedAt);
      case "fileName":
        return naturalOrder.compare(a.name, b.name);
      case "starRating":
        return (getRating?.(a) ?? 0) - (getRating?.(b) ?? 0);
      default:
        return 0;
    }
  };
  const sign = reverse ? -1 : 1;
  return [...photos].sort((a, b) => sign * (byField(a, b) || compareIds(a.id, b.id)));
}
