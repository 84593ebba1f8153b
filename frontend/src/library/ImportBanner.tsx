// The banner over the import view: the import running, complete or failed.
import { strings } from "../kit/strings";
import type { AlbumImportProgress } from "../photos/libraryRecords";

const text = strings.album;

export function completedText(progress: AlbumImportProgress): string {
  const n = progress.processed;
  return (
    `${text.bannerCompleted}${n.toLocaleString()}${n === 1 ? " file" : " files"} processed` +
    ` (${progress.valid.toLocaleString()} valid, ${progress.invalid.toLocaleString()} invalid).`
  );
}

export function ImportBanner({ progress }: { progress: AlbumImportProgress | undefined }) {
  if (!progress) return null;
  if (progress.status === "completed") {
    return (
      <div role="status" className="rounded-control border border-[#324732] bg-label-green px-3 py-2 text-[12px] text-[#9bb89c]">
        {completedText(progress)}
      </div>
    );
  }
  if (progress.status === "error") {
    return (
      <div role="alert" className="rounded-control border border-[#4a2929] bg-label-red px-3 py-2 text-[12px] text-[#c89898]">
        {text.bannerFailed}
        {progress.errorMessage ? `: ${progress.errorMessage}` : "."}
      </div>
    );
  }
  const counts =
    progress.processed.toLocaleString() +
    (progress.discovered > 0 ? ` / ${progress.discovered.toLocaleString()}` : "") +
    (progress.phase ? ` · ${progress.phase}` : "");
  return (
    <div role="status" className="flex flex-col gap-1 rounded-control border border-line bg-surface-2 px-3 py-2 text-[12px] text-fg-2">
      <span>{text.bannerRunning}</span>
      <span className="text-[11px] text-fg-muted" data-testid="import-counts">
        {counts}
      </span>
      {progress.discovered > 0 && (
        <span className="h-0.5 w-full overflow-hidden rounded-full bg-line">
          <span
            className="block h-full bg-brand"
            style={{ width: `${Math.min(100, Math.round((progress.processed / progress.discovered) * 100))}%` }}
          />
        </span>
      )}
    </div>
  );
}
