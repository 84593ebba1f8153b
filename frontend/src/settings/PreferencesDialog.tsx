// The Preferences dialog: the section list at the left and the chosen
// section's view. Every option that acts is applied when it is changed, so
// "Done" and "Cancel" both only close. All section views live while the
// dialog is open, so the mock-ups keep their values when the user switches.
import { useId } from "react";
import { strings } from "../kit/strings";
import { Button } from "../kit/ui/Button";
import { PREFERENCE_LIST, type PreferenceSectionId } from "./preferenceSections";
import { PreferenceSectionView } from "./PreferencesSections";

export interface PreferencesDialogProps {
  section: PreferenceSectionId;
  onSection(section: PreferenceSectionId): void;
  onClose(): void;
}

export function PreferencesDialog({ section, onSection, onClose }: PreferencesDialogProps) {
  const titleId = useId();
  return (
    <div
      className="fixed inset-0 z-[70] flex items-center justify-center bg-black/60 p-4"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="flex h-[min(85vh,640px)] w-full max-w-[896px] flex-col rounded-control border border-line bg-surface shadow-2xl"
      >
        <h2 id={titleId} className="border-b border-line px-5 py-3 text-[14px] font-semibold text-fg">
          {strings.preferences.title}
        </h2>
        <div className="flex min-h-0 flex-1">
          <nav className="w-[184px] shrink-0 overflow-y-auto border-r border-line py-2">
            {PREFERENCE_LIST.map((entry, i) =>
              entry.kind === "divider" ? (
                <div key={`divider-${i}`} role="separator" className="mx-3 my-2 h-px bg-line" />
              ) : (
                <button
                  key={entry.id}
                  type="button"
                  aria-current={entry.id === section ? "page" : undefined}
                  onClick={() => onSection(entry.id)}
                  className={`block w-full border-l-2 px-4 py-1.5 text-left text-[12px] transition-colors ease-out ${
                    entry.id === section ? "border-[#e5e5e5] bg-[#2f2f2f] text-white" : "border-transparent text-fg-2 hover:bg-hover hover:text-fg"
                  }`}
                >
                  {entry.label}
                </button>
              ),
            )}
          </nav>
          <div className="min-h-0 flex-1 overflow-y-auto px-6 py-5">
            {PREFERENCE_LIST.map((entry) =>
              entry.kind === "section" ? (
                <div key={entry.id} hidden={entry.id !== section} data-section={entry.id}>
                  <PreferenceSectionView section={entry.id} />
                </div>
              ) : null,
            )}
          </div>
        </div>
        <div className="flex justify-end gap-2 border-t border-line px-5 py-3">
          <Button variant="secondary" onClick={onClose}>
            {strings.preferences.cancel}
          </Button>
          <Button onClick={onClose}>{strings.preferences.done}</Button>
        </div>
      </div>
    </div>
  );
}
