// Chooses the keyboard shortcut preset and lists what its keys do.
import { strings } from "../kit/strings";
import { useStore } from "../kit/store";
import { Select } from "../kit/ui/Select";
import { selectPreset, setPresetId, shortcutPresetStore } from "./shortcutPresetStore";
import { bindingsOf, shortcutGroups, shortcutPresets } from "./shortcutPresets";

const presetOptions = shortcutPresets.map((p) => ({ value: p.id, label: p.label }));

const tagColors = [
  { label: strings.shortcuts.selected, dot: "bg-emerald-500" },
  { label: strings.shortcuts.rejected, dot: "bg-red-500" },
  { label: strings.shortcuts.closedEyes, dot: "bg-violet-500" },
];

function KeyCap({ label }: { label: string }) {
  return (
    <kbd className="inline-flex h-6 min-w-7 items-center justify-center rounded-control border border-line-hover bg-surface px-1.5 font-mono text-[11px] font-bold text-fg">
      {label}
    </kbd>
  );
}

export function KeyboardPresetsSection() {
  const preset = useStore(shortcutPresetStore, selectPreset);
  return (
    <section className="flex flex-col gap-4">
      <div className="flex items-start justify-between gap-6">
        <div>
          <h3 className="text-[13px] font-semibold text-fg">{strings.shortcuts.heading}</h3>
          <p className="mt-1 text-[12px] text-fg-2">{strings.shortcuts.text}</p>
        </div>
        <Select
          className="w-56 shrink-0"
          aria-label={strings.shortcuts.presetLabel}
          options={presetOptions}
          value={preset.id}
          onChange={(id) => void setPresetId(id)}
        />
      </div>
      <ul className="flex flex-col divide-y divide-line-subtle rounded-control border border-line">
        {shortcutGroups.map((group) => (
          <li key={group.id} className="flex items-center justify-between gap-4 px-3 py-2">
            <span className="text-[12px] text-fg-2">{group.label}</span>
            <span className="flex flex-wrap justify-end gap-1">
              {group.actions.flatMap((action) =>
                bindingsOf(preset, action).map((binding) => <KeyCap key={`${action}-${binding.key}`} label={binding.label} />),
              )}
            </span>
          </li>
        ))}
      </ul>
      <div className="rounded-control border border-line p-3">
        <h4 className="text-[12px] font-medium text-fg">{strings.shortcuts.tagColors}</h4>
        <div className="mt-2 flex gap-4">
          {tagColors.map((tag) => (
            <span key={tag.label} className="flex items-center gap-1.5 text-[12px] text-fg-2">
              <span className={`h-2.5 w-2.5 rounded-full ${tag.dot}`} />
              {tag.label}
            </span>
          ))}
        </div>
      </div>
    </section>
  );
}
