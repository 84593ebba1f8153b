// The metadata the Info section shows, as text per photo, and how the values
// of several selected photos combine: equal values stay, differing ones read
// "< Mixed >".
import type { LibraryPhoto } from "./libraryRecords";

export const MIXED_VALUE = "< Mixed >";

// Camera and lens texts may come wrapped in one pair of quotes.
export function cleanText(text: string | undefined): string | undefined {
  let t = (text ?? "").trim();
  if (t.length >= 2 && (t[0] === '"' || t[0] === "'") && t[t.length - 1] === t[0]) t = t.slice(1, -1).trim();
  return t === "" ? undefined : t;
}

export function formatFileSize(bytes: number | undefined): string | undefined {
  if (bytes === undefined || !Number.isFinite(bytes) || bytes <= 0) return undefined;
  if (bytes < 1024) return `${bytes} B`;
  const kb = bytes / 1024;
  if (kb < 1024) return `${kb < 10 ? kb.toFixed(1) : Math.round(kb)} KB`;
  const mb = bytes / 1_048_576;
  return `${mb < 10 ? mb.toFixed(2) : mb.toFixed(1)} MB`;
}

export function formatFocalLength(mm: number | undefined): string | undefined {
  if (mm === undefined || !Number.isFinite(mm) || mm <= 0) return undefined;
  return `${Number.isInteger(mm) ? mm : mm.toFixed(1)} mm`;
}

const SHUTTER_UNIT = /\s*(?:seconds|second|secs|sec|s)$/i;

export function formatShutterSpeed(text: string | undefined): string | undefined {
  const value = (text ?? "").trim().replace(SHUTTER_UNIT, "").trim();
  return value === "" ? undefined : `${value} sec`;
}

export function formatAperture(f: number | undefined): string | undefined {
  if (f === undefined || !Number.isFinite(f) || f <= 0) return undefined;
  return `f / ${Math.round(f * 10) / 10}`;
}

const positive = (n: number | undefined) => n !== undefined && Number.isFinite(n) && n > 0;

export interface PhotoInfoValues {
  camera?: string;
  lens?: string;
  dimensions?: string;
  fileSize?: string;
  format?: string;
  focalLength?: string;
  shutterSpeed?: string;
  aperture?: string;
  iso?: string;
  fileName?: string;
}

export function photoInfoValues(photo: LibraryPhoto): PhotoInfoValues {
  const camera = [cleanText(photo.cameraMake), cleanText(photo.cameraModel)].filter(Boolean).join(" ");
  const format = (photo.format ?? "").trim().toUpperCase();
  return {
    camera: camera || undefined,
    lens: cleanText(photo.lens),
    dimensions: positive(photo.width) && positive(photo.height) ? `${photo.width} × ${photo.height}` : undefined,
    fileSize: formatFileSize(photo.fileSize),
    format: format || undefined,
    focalLength: formatFocalLength(photo.focalLength),
    shutterSpeed: formatShutterSpeed(photo.shutterSpeed),
    aperture: formatAperture(photo.aperture),
    iso: positive(photo.iso) ? String(photo.iso) : undefined,
    fileName: photo.name.trim() === "" ? undefined : photo.name,
  };
}

// Nothing for no photos, the value when every photo has the same, else mixed.
export function combineInfo(photos: readonly LibraryPhoto[]): PhotoInfoValues {
  const each = photos.map(photoInfoValues);
  const combined: PhotoInfoValues = {};
  if (each.length === 0) return combined;
  const keys: Array<keyof PhotoInfoValues> = [
    "camera", "lens", "dimensions", "fileSize", "format", "focalLength", "shutterSpeed", "aperture", "iso", "fileName",
  ];
  for (const key of keys) {
    const first = each[0][key];
    const value = each.every((v) => v[key] === first) ? first : MIXED_VALUE;
    if (value !== undefined) combined[key] = value;
  }
  return combined;
}
