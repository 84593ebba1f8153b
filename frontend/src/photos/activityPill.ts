// What the album toolbar's activity pill shows for the open album.
import { strings } from "../kit/strings";
import type { AlbumImportProgress } from "./libraryRecords";

export interface ActivityPill {
  kind: "import" | "cull" | "upload";
  label: string;
  percent: number;
}

// 0 when the total is 0 or less, else the rounded share, at most 100.
export function progressPercent(processed: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.max(0, Math.min(100, Math.round((processed / total) * 100)));
}

const IMPORT_LABELS: Record<string, string> = {
  scanning: strings.album.pillScanning,
  validating: strings.album.pillValidating,
  metadata: strings.album.pillMetadata,
};

// The import part of the pill: only while the album's import runs. Later
// kinds (cull, upload) come after it, which wins.
export function importPill(progress: AlbumImportProgress | undefined): ActivityPill | null {
  if (progress?.status !== "running") return null;
  return {
    kind: "import",
    label: IMPORT_LABELS[progress.phase] ?? strings.album.pillImporting,
    percent: progressPercent(progress.processed, Math.max(progress.discovered, progress.processed)),
  };
}
