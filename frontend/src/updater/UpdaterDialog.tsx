// The update dialog: a header with the product and its versions, then the
// body of the phase. While a check, download, installation or restart runs
// it has no footer and no close button, so it cannot be closed.
import logo from "../assets/logo.png";
import { strings } from "../kit/strings";
import { Button } from "../kit/ui/Button";
import { Modal } from "../kit/ui/Modal";
import { ReleaseNotes } from "./ReleaseNotes";
import { progressCaption, progressPercent } from "./updateProgress";
import type { UpdatePhase, UpdaterState } from "./useUpdater";

export interface UpdaterDialogProps {
  state: UpdaterState;
  installedVersion: string | null;
  onClose(): void;
  onInstall(): void;
  onRetry(): void;
}

const BUSY: ReadonlySet<UpdatePhase> = new Set(["checking", "downloading", "installing", "relaunching"]);

function VersionHeader({ installed, next }: { installed: string | null; next: string | null }) {
  const t = strings.updater;
  return (
    <div className="mb-4 flex items-center gap-3">
      <img src={logo} alt={t.logoAlt} draggable={false} className="h-8 w-auto max-w-[100px] object-contain" />
      <div className="flex min-w-0 flex-col gap-1">
        <span className="text-[13px] font-semibold text-fg">{t.productName}</span>
        <span className="flex flex-wrap items-center gap-1.5 text-[11px]">
          {installed !== null && (
            <span className="rounded-control bg-surface-2 px-1.5 py-0.5 font-medium text-fg-2">{t.version(installed)}</span>
          )}
          {next !== null && (
            <>
              <span className="text-fg-muted">{t.arrow}</span>
              <span className="rounded-control bg-brand/20 px-1.5 py-0.5 font-medium text-brand">{t.version(next)}</span>
            </>
          )}
        </span>
      </div>
    </div>
  );
}

function ProgressBody({ state }: { state: UpdaterState }) {
  const t = strings.updater;
  const full = state.phase === "installing" || state.phase === "relaunching";
  const percent = progressPercent(state.progress);
  const line =
    state.phase === "downloading" ? t.lineDownloading : state.phase === "installing" ? t.lineInstalling : t.lineRelaunching;
  return (
    <div className="flex flex-col gap-2">
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={full ? 100 : (percent ?? undefined)}
        className="h-1.5 w-full overflow-hidden rounded-full bg-surface-2"
      >
        {full || percent !== null ? (
          <div className="h-full bg-brand transition-[width] ease-out" style={{ width: `${full ? 100 : percent}%` }} />
        ) : (
          <div className="h-full w-1/3 animate-pulse bg-brand" data-testid="progress-pulse" />
        )}
      </div>
      <p className="text-[11px] text-fg-muted" data-testid="progress-caption">
        {progressCaption(state.progress, full)}
      </p>
      <p className="text-[12px] text-fg-2">{line}</p>
    </div>
  );
}

function PhaseBody({ state, installedVersion }: { state: UpdaterState; installedVersion: string | null }) {
  const t = strings.updater;
  switch (state.phase) {
    case "checking":
      return (
        <div className="flex items-center gap-2 text-[12px] text-fg-2">
          <span className="h-4 w-4 animate-spin rounded-full border-2 border-line border-t-brand" aria-hidden="true" />
          {t.looking}
        </div>
      );
    case "available":
      return (
        <div className="flex flex-col gap-2">
          <p className="text-[12px] font-semibold text-fg">{t.whatsNew}</p>
          <div className="max-h-[224px] overflow-y-auto rounded-control border border-line bg-deep p-3">
            <ReleaseNotes notes={state.info?.notes} />
          </div>
          {state.info?.date && <p className="text-[11px] text-fg-muted">{t.published(state.info.date)}</p>}
          <p className="text-[12px] text-fg-2">{t.willRestart}</p>
        </div>
      );
    case "upToDate":
      return (
        <div className="flex items-start gap-2">
          <span className="text-[16px] leading-none text-green-400" aria-hidden="true">
            ✓
          </span>
          <div className="flex flex-col gap-1">
            <p className="text-[13px] font-medium text-fg">{t.latest}</p>
            <p className="text-[12px] text-fg-2">
              {installedVersion !== null ? t.installedUpToDate(installedVersion) : t.noNewer}
            </p>
          </div>
        </div>
      );
    case "downloading":
    case "installing":
    case "relaunching":
      return <ProgressBody state={state} />;
    case "error":
      return (
        <p role="alert" className="rounded-control border border-red-900 bg-red-950/60 p-3 text-[12px] text-red-300">
          {state.error ?? t.errors.generic}
        </p>
      );
    default:
      return null;
  }
}

export function UpdaterDialog({ state, installedVersion, onClose, onInstall, onRetry }: UpdaterDialogProps) {
  const t = strings.updater;
  const { phase } = state;
  const next = state.info?.version ?? null;
  const busy = BUSY.has(phase);
  const description =
    phase === "available" && next !== null
      ? installedVersion !== null
        ? t.versionChange(installedVersion, next)
        : t.versionReady(next)
      : undefined;
  const footer = busy ? undefined : (
    <div className="ml-auto flex gap-2">
      <Button variant="secondary" onClick={onClose}>
        {phase === "available" ? t.later : t.close}
      </Button>
      {phase === "available" && <Button onClick={onInstall}>{t.updateAndRestart}</Button>}
      {phase === "error" && <Button onClick={onRetry}>{t.tryAgain}</Button>}
    </div>
  );
  return (
    <Modal title={t.titles[phase]} description={description} onClose={busy ? undefined : onClose} widthPx={512} footer={footer}>
      <VersionHeader installed={installedVersion} next={next} />
      <PhaseBody state={state} installedVersion={installedVersion} />
    </Modal>
  );
}
