// The export dialog of the culling workspace: a column of destinations
// beside the chosen one's pane. While its job exports it cannot be closed and
// the destination stays.
import { useEffect, useState, type ReactNode } from "react";
import { useStore } from "../kit/store";
import { strings } from "../kit/strings";
import { Modal } from "../kit/ui/Modal";
import { ExportForm } from "./ExportForm";
import type { ExportJob, ExportJobState } from "./exportJob";
import { EXPORT_PRESETS } from "./exportSettings";
import { LightroomPanel } from "./LightroomPanel";

const text = strings.exportDialog;
const selectExporting = (s: ExportJobState) => s.exporting;

export type ExportDestination = "folder" | "lightroom";

export interface ExportDialogProps {
  open: boolean;
  onClose(): void;
  photoCount: number;
  photoPaths: string[];
  albumId: number;
  job: ExportJob;
  onPreset(presetId: string): void;
  initialDestination?: string;
}

const FolderIcon = () => (
  <svg aria-hidden="true" width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.3">
    <path d="M1.5 4.5v8h13v-6.5H7.5L6 4.5z" strokeLinejoin="round" />
  </svg>
);

const LightroomTile = () => (
  <span aria-hidden="true" className="inline-flex size-4 items-center justify-center rounded-[3px] bg-[#1E7FC4] text-[8px] font-bold text-white">
    Lr
  </span>
);

const DESTINATIONS: ReadonlyArray<{ id: ExportDestination; label: string; icon: ReactNode }> = [
  { id: "folder", label: text.folder, icon: <FolderIcon /> },
  { id: "lightroom", label: text.lightroomDestination, icon: <LightroomTile /> },
];

const knownDestination = (id: string | undefined): ExportDestination =>
  DESTINATIONS.some((d) => d.id === id) ? (id as ExportDestination) : "folder";

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-[11px] font-semibold tracking-wide text-fg-muted uppercase">{title}</h3>
      {children}
    </section>
  );
}

export function ExportDialog({ open, onClose, photoCount, photoPaths, albumId, job, onPreset, initialDestination }: ExportDialogProps) {
  const exporting = useStore(job.store, selectExporting);
  const [destination, setDestination] = useState<ExportDestination>(() => knownDestination(initialDestination));
  useEffect(() => {
    if (open) setDestination(knownDestination(initialDestination));
  }, [open, initialDestination]);
  if (!open) return null;

  const presetsEnabled = !exporting && photoCount > 0 && photoPaths.length > 0;
  return (
    <Modal title={text.title} description={text.photosSelected(photoCount)} widthPx={760} onClose={exporting ? undefined : onClose}>
      <div className="flex min-h-0 gap-4">
        <nav aria-label={text.destinations} className="sticky top-0 flex w-36 shrink-0 flex-col gap-0.5 self-start">
          {DESTINATIONS.map((d) => {
            const active = d.id === destination;
            return (
              <button
                key={d.id}
                type="button"
                data-destination={d.id}
                aria-current={active ? "page" : undefined}
                onClick={() => !exporting && setDestination(d.id)}
                className={`relative flex items-center gap-2 rounded-control px-2.5 py-2 text-left text-[12px] ${
                  active ? "bg-hover text-fg" : "text-fg-2 hover:bg-hover hover:text-fg"
                }`}
              >
                {active && <span aria-hidden="true" className="absolute top-1 bottom-1 left-0 w-0.5 rounded-full bg-fg" />}
                {d.icon}
                <span className="min-w-0">{d.label}</span>
              </button>
            );
          })}
        </nav>
        <div className="min-w-0 flex-1">
          {destination === "folder" && (
            <div className="flex flex-col gap-5">
              <Section title={text.quickExport}>
                <div className="flex flex-col gap-1">
                  {EXPORT_PRESETS.map((preset) => (
                    <button
                      key={preset.id}
                      type="button"
                      disabled={!presetsEnabled}
                      onClick={() => onPreset(preset.id)}
                      className="flex items-center justify-between gap-3 rounded-control border border-line px-3 py-2 text-left text-[12px] enabled:hover:bg-hover disabled:opacity-55"
                    >
                      <span className="text-fg">{preset.label}</span>
                      <span className="truncate text-fg-muted">{preset.hint}</span>
                    </button>
                  ))}
                </div>
              </Section>
              <Section title={text.customSettings}>
                <ExportForm photoCount={photoCount} photoPaths={photoPaths} albumId={albumId} job={job} hideTitle />
              </Section>
            </div>
          )}
          {destination === "lightroom" && <LightroomPanel photoCount={photoCount} photoPaths={photoPaths} albumId={albumId} job={job} />}
        </div>
      </div>
    </Modal>
  );
}
