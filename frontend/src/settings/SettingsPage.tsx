// The page "settings": the keyboard presets and debug mode.
import { strings } from "../kit/strings";
import { DebugModeSection } from "./DebugModeSection";
import { KeyboardPresetsSection } from "./KeyboardPresetsSection";

export function SettingsPage() {
  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-8 px-8 py-8">
      <header>
        <h1 className="text-[20px] font-semibold text-fg">{strings.pages.settings}</h1>
        <p className="mt-1 text-[12px] text-fg-2">{strings.pages.settingsIntro}</p>
      </header>
      <KeyboardPresetsSection />
      <DebugModeSection />
    </div>
  );
}
