// The "Info" section over the selected photos: camera, lens, size, format and
// exposure, each combined over the selection.
import { useMemo } from "react";
import type { LibraryPhoto } from "./libraryRecords";
import { CollapsibleSection } from "../kit/ui/CollapsibleSection";
import { MiddleTruncate } from "../kit/ui/MiddleTruncate";
import { MIXED_VALUE, combineInfo } from "./photoInfo";

function Row({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex justify-between gap-2 text-[11px]">
      <span className="shrink-0 text-fg-muted">{label}</span>
      <MiddleTruncate text={value} className="justify-end text-fg" />
    </div>
  );
}

export function InfoCard({ photos }: { photos: readonly LibraryPhoto[] }) {
  const info = useMemo(() => combineInfo(photos), [photos]);
  if (photos.length === 0) return <p className="text-[11px] text-fg-muted">Select a photo to see metadata.</p>;
  const showName = photos.length > 1 || info.fileName !== undefined;
  const sizeLine = [info.dimensions, info.fileSize].filter(Boolean).join(" · ") || "—";
  const hasSizeLine = info.dimensions !== undefined || info.fileSize !== undefined || info.format !== undefined;
  const rows = [
    ["Focal length", info.focalLength],
    ["Shutter speed", info.shutterSpeed],
    ["Aperture", info.aperture],
    ["ISO", info.iso],
  ].filter((row): row is [string, string] => row[1] !== undefined);
  if (info.camera === undefined && info.lens === undefined && !hasSizeLine && rows.length === 0 && !showName) {
    return <p className="text-[11px] text-fg-muted">No metadata extracted for this photo.</p>;
  }
  return (
    <div className="flex flex-col gap-1.5 rounded-control bg-surface-2 p-2.5" data-testid="info-card">
      {info.camera && <div className="truncate text-[12px] font-semibold text-fg">{info.camera}</div>}
      {info.lens && <div className="truncate text-[11px] text-fg-2">{info.lens}</div>}
      {hasSizeLine && (
        <div className="flex items-center gap-2 text-[11px] text-fg-2">
          <span className="min-w-0 flex-1 truncate">{sizeLine}</span>
          {info.format && <span className="rounded bg-surface px-1.5 text-[10px] text-fg">{info.format}</span>}
        </div>
      )}
      {rows.map(([label, value]) => (
        <Row key={label} label={label} value={value} />
      ))}
      {showName && <Row label="File name" value={info.fileName ?? MIXED_VALUE} />}
    </div>
  );
}

export function InfoSection({ photos }: { photos: readonly LibraryPhoto[] }) {
  return (
    <CollapsibleSection title="Info" chevron="left">
      <InfoCard photos={photos} />
    </CollapsibleSection>
  );
}
