// The front-end's records of albums (projects) and photos, built from the
// back-end's, with the tables the projects page and its dialog show.
import type { AlbumDto, ImportProgressPayload, PhotoDto } from "../api/library";
import type { BadgeVariant } from "../kit/ui/Badge";

export type WorkspaceView = "import" | "cull" | "ai-edit";

export interface AlbumBadge {
  label: string;
  variant: BadgeVariant;
}

export interface LibraryAlbum {
  id: string;
  name: string;
  typeId: string;
  photoCount: number;
  status: string;
  catalogStatus: string;
  rootPath: string;
  createdAt: string;
  badges: AlbumBadge[];
  coverPath?: string;
}

export interface LibraryPhoto {
  id: string;
  name: string;
  status: "reject" | "imported";
  filePath: string;
  format?: string;
  previewPath?: string;
  cropViewPath?: string;
  captureTime?: string;
  indexedAt?: string;
  cameraMake?: string;
  cameraModel?: string;
  cameraSerial?: string;
  lens?: string;
  lensSerial?: string;
  photographer?: string;
  orientation?: number;
  width?: number;
  height?: number;
  fileSize?: number;
  iso?: number;
  aperture?: number;
  shutterSpeed?: string;
  focalLength?: number;
  hasWarning: boolean;
  hasFaces: boolean;
  composition?: "single" | "duo" | "group";
}

// The back-end's progress keyed by the album's id as text, and how the import ended.
export interface AlbumImportProgress extends Omit<ImportProgressPayload, "albumId"> {
  albumId: string;
  status: "running" | "completed" | "error";
  errorMessage?: string;
}

export const PHOTOGRAPHY_TYPES = [
  { id: "weddings", title: "Weddings & Engagements", description: "Ceremonies, receptions, couples." },
  { id: "portraits", title: "Portraits & Headshots", description: "Studio or lifestyle portraits." },
  { id: "family", title: "Family Portrait", description: "Family sessions and groups." },
  { id: "school-portrait", title: "School Portrait", description: "Individual school portraits." },
  { id: "newborn", title: "Newborn Photography", description: "Newborn and baby sessions." },
  { id: "sports", title: "Sports Photography", description: "Games, teams, and action." },
  { id: "school-events", title: "School Events", description: "Graduations, dances, activities." },
  { id: "other", title: "Something Else", description: "Anything that doesn\u2019t fit above." },
] as const;

export type ImportOptionId = "includeSubfolders" | "generatePreviews";

export const IMPORT_OPTIONS: ReadonlyArray<{ id: ImportOptionId; label: string; description: string; default: boolean }> = [
  {
    id: "includeSubfolders",
    label: "Include subfolders",
    description: "Import images from nested folders as well.",
    default: true,
  },
  {
    id: "generatePreviews",
    label: "Generate previews on import",
    description: "Create lightweight thumbnails while importing.",
    default: true,
  },
];

const DISPLAY_STATUSES = new Set(["culling", "culled", "exported", "review"]);

export function displayStatus(catalogStatus: string): string {
  return DISPLAY_STATUSES.has(catalogStatus) ? catalogStatus : "unculled";
}

const BADGES: Record<string, AlbumBadge> = {
  importing: { label: "Importing", variant: "culling" },
  error: { label: "Import error", variant: "review" },
  ready: { label: "Unculled", variant: "neutral" },
  culling: { label: "Culling", variant: "culling" },
  culled: { label: "Culled", variant: "keep" },
  exported: { label: "Exported", variant: "keep" },
};

export function badgesFor(catalogStatus: string): AlbumBadge[] {
  return [BADGES[catalogStatus] ?? { label: catalogStatus, variant: "neutral" }];
}

// The catalogue writes "2024-03-05 23:30:00" (UTC). The label shows that
// text's own date, read as local midnight, so no time zone moves the day.
export function formatCreatedAt(text: string): string {
  let date: Date;
  if (text.includes("T")) {
    date = new Date(text);
  } else {
    const parts = /^(\d{4})-(\d{2})-(\d{2})(?:\s|$)/.exec(text);
    if (!parts) return text;
    date = new Date(Number(parts[1]), Number(parts[2]) - 1, Number(parts[3]));
  }
  if (Number.isNaN(date.getTime())) return text;
  return date.toLocaleDateString("en-US", { month: "short", day: "numeric" });
}

export function mapAlbum(dto: AlbumDto): LibraryAlbum {
  const catalogStatus = String(dto.status ?? "");
  const album: LibraryAlbum = {
    id: String(dto.id),
    name: dto.name,
    typeId: PHOTOGRAPHY_TYPES.some((t) => t.id === dto.photographyType) ? dto.photographyType : "other",
    photoCount: dto.photoCount ?? 0,
    status: displayStatus(catalogStatus),
    catalogStatus,
    rootPath: dto.rootPath,
    createdAt: formatCreatedAt(String(dto.createdAt ?? "")),
    badges: badgesFor(catalogStatus),
  };
  if (dto.coverPath) album.coverPath = dto.coverPath;
  return album;
}

// The view an album opens in when none is asked for.
export function defaultViewFor(album: LibraryAlbum): WorkspaceView {
  if (album.catalogStatus === "importing") return "import";
  if (["unculled", "culling", "review", "culled"].includes(album.status)) return "cull";
  if (album.status === "exported") return "ai-edit";
  return "import";
}

const COMPOSITIONS = new Set(["single", "duo", "group"]);

export function mapPhoto(dto: PhotoDto): LibraryPhoto {
  const photo: LibraryPhoto = {
    id: String(dto.id),
    name: dto.fileName,
    status: dto.status === "invalid" ? "reject" : "imported",
    filePath: dto.filePath,
    hasWarning: dto.hasWarning === true,
    hasFaces: dto.hasFaces === true,
  };
  const texts = [
    "format", "previewPath", "cropViewPath", "captureTime", "indexedAt", "cameraMake", "cameraModel",
    "cameraSerial", "lens", "lensSerial", "photographer", "shutterSpeed",
  ] as const;
  for (const key of texts) {
    const value = dto[key];
    if (value !== null && value !== undefined) photo[key] = value;
  }
  const numbers = ["orientation", "width", "height", "iso", "aperture", "focalLength"] as const;
  for (const key of numbers) {
    const value = dto[key];
    if (typeof value === "number") photo[key] = value;
  }
  if (typeof dto.fileSize === "number" && dto.fileSize > 0) photo.fileSize = dto.fileSize;
  if (dto.composition && COMPOSITIONS.has(dto.composition)) photo.composition = dto.composition as LibraryPhoto["composition"];
  return photo;
}

// True when a photo still lacks the metadata a backfill would read.
export function lacksMetadata(photo: PhotoDto): boolean {
  return !photo.cameraMake && !(typeof photo.width === "number" && photo.width > 0);
}
