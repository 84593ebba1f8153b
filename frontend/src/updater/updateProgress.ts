// The download's progress as the dialog shows it: the bar's percentage and
// the caption under it.
import { strings } from "../kit/strings";

export interface DownloadProgress {
  downloaded: number;
  contentLength: number | null;
}

// 1 KB = 1024 bytes.
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

// Known only when the size is.
export function progressPercent(progress: DownloadProgress | null): number | null {
  if (!progress || progress.contentLength === null || progress.contentLength <= 0) return null;
  return Math.min(100, Math.round((progress.downloaded * 100) / progress.contentLength));
}

export function progressCaption(progress: DownloadProgress | null, barFull: boolean): string {
  if (barFull) return strings.updater.almostDone;
  const percent = progressPercent(progress);
  if (progress && percent !== null)
    return `${percent}% · ${formatBytes(progress.downloaded)} / ${formatBytes(progress.contentLength ?? 0)}`;
  if (progress) return strings.updater.downloaded(formatBytes(progress.downloaded));
  return strings.updater.preparing;
}
