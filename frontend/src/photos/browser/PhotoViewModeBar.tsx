// The footer's photo-mode buttons: grid, loupe and survey. Pressing one
// requests the mode, so the view can choose the photo to show first.
import type { ReactNode } from "react";
import { useAlbumPhotoViewMode, type PhotoViewMode } from "../../kit/AlbumPhotoViewMode";

function Glyph({ children }: { children: ReactNode }) {
  return (
    <svg width={14} height={14} viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth={1.4} aria-hidden="true">
      {children}
    </svg>
  );
}

const buttons: ReadonlyArray<{ mode: PhotoViewMode; label: string; glyph: ReactNode }> = [
  {
    mode: "grid",
    label: "Grid view",
    glyph: <path d="M2.5 2.5h4v4h-4zM9.5 2.5h4v4h-4zM2.5 9.5h4v4h-4zM9.5 9.5h4v4h-4z" />,
  },
  { mode: "loupe", label: "Loupe view", glyph: <path d="M2 3.5h12v9H2z" /> },
  { mode: "survey", label: "Survey mode", glyph: <path d="M1.5 4h6v8h-6zM8.5 4h6v8h-6z" /> },
];

export function PhotoViewModeBar() {
  const { mode, surveyEnabled, requestMode } = useAlbumPhotoViewMode();
  return (
    <div role="toolbar" aria-label="Photo view mode" className="flex items-center gap-0.5">
      {buttons.map((button) => {
        const disabled = button.mode === "survey" && !surveyEnabled;
        const label = disabled ? "No scene groups yet" : button.label;
        const current = button.mode === mode;
        return (
          <button
            key={button.mode}
            type="button"
            title={label}
            aria-label={label}
            aria-pressed={current}
            disabled={disabled}
            onClick={() => requestMode(button.mode)}
            className={`inline-flex h-6 w-6 items-center justify-center rounded-control transition-colors disabled:opacity-40 ${
              current ? "bg-active text-white" : "text-icon enabled:hover:bg-hover enabled:hover:text-fg"
            }`}
          >
            <Glyph>{button.glyph}</Glyph>
          </button>
        );
      })}
    </div>
  );
}
