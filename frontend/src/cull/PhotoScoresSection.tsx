// The info panel's "Photo" section: the selected photo's AI scores.
import type { CullResultRow } from "../api/cull";
import { useStore } from "../kit/store";
import { strings } from "../kit/strings";
import { debugModeStore, selectDebugMode } from "../settings/debugModeStore";
import { CollapsibleSection } from "../kit/ui/CollapsibleSection";
import { photoScoreRows } from "./photoScores";

const text = strings.cull;

function PhotoIcon() {
  return (
    <svg width={12} height={12} viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth={1.5} aria-hidden="true">
      <rect x="2" y="3" width="12" height="10" rx="1.5" />
      <circle cx="6" cy="7" r="1.2" />
      <path d="M3 12l3.5-3 2.5 2 2-1.5 2 2" />
    </svg>
  );
}

export function PhotoScoresSection({ selectedCount, row }: { selectedCount: number; row: CullResultRow | undefined }) {
  const debugMode = useStore(debugModeStore, selectDebugMode);
  let body;
  if (selectedCount >= 2) body = <p className="text-[12px] text-fg-muted">{text.multiplePhotos}</p>;
  else if (selectedCount === 0) body = <p className="text-[12px] text-fg-muted">{text.selectForScores}</p>;
  else if (!row) body = <p className="text-[12px] text-fg-muted">{text.noResultYet}</p>;
  else {
    body = (
      <ul className="flex flex-col gap-1.5" aria-label={text.photoSection}>
        {photoScoreRows(row, debugMode).map((score) => (
          <li key={score.label} className="flex items-center gap-2 text-[12px]">
            <span
              aria-label={score.good ? "good" : "bad"}
              className={`inline-flex h-4 w-4 shrink-0 items-center justify-center rounded-full text-[10px] text-white ${score.good ? "bg-[#4E7650]" : "bg-[#8D3F3F]"}`}
            >
              {score.good ? text.good : text.bad}
            </span>
            <span className="text-fg-2">{score.label}</span>
            <span className="ml-auto truncate text-fg">{score.value}</span>
          </li>
        ))}
      </ul>
    );
  }
  return (
    <CollapsibleSection title={text.photoSection} icon={<PhotoIcon />} chevron="right">
      {body}
    </CollapsibleSection>
  );
}
