// Switches debug mode: the back-end's live log and the cull debug overlays.
import { strings } from "../kit/strings";
import { useStore } from "../kit/store";
import { Switch } from "../kit/ui/Switch";
import { debugModeStore, selectDebugMode, setDebugMode } from "./debugModeStore";

export function DebugModeSection() {
  const debugMode = useStore(debugModeStore, selectDebugMode);
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-[13px] font-semibold text-fg">{strings.debugMode.heading}</h3>
      <p className="text-[12px] text-fg-2">{strings.debugMode.text}</p>
      <div className="rounded-control border border-line px-3 py-2.5">
        <Switch id="debug-mode" label={strings.debugMode.label} checked={debugMode} onChange={(on) => void setDebugMode(on)} />
      </div>
    </section>
  );
}
