// The Lightroom Classic block of Preferences > Export: where the program is
// when detection cannot find it. The path stored is the one the back-end
// recognised, never the one merely chosen. Where the platform has no
// Lightroom Classic the block says so instead of offering a chooser.
import { useCallback, useEffect, useRef, useState } from "react";
import { chooseLightroomProgram, detectLightroomClassic } from "../api/export";
import { strings } from "../kit/strings";
import { Button } from "../kit/ui/Button";
import { getSettings, updateSettings } from "./appSettings";

const text = strings.preferences.export;
const linuxText = strings.exportDialog.lightroom.linux;

export function LightroomPathSection() {
  const [path, setPath] = useState<string | null>(null);
  // Until the back-end answers, the platform counts as "windows".
  const [platform, setPlatform] = useState({ name: "windows", supported: true });
  const shown = useRef(true);

  const reload = useCallback(async () => {
    const settings = await getSettings();
    if (!shown.current) return;
    setPath(settings.lightroomClassicPath);
    try {
      const info = await detectLightroomClassic(settings.lightroomClassicPath);
      if (shown.current) setPlatform({ name: info.platformName, supported: info.platformSupported !== false });
    } catch {
      // The block keeps what it shows.
    }
  }, []);

  useEffect(() => {
    shown.current = true;
    void reload();
    return () => {
      shown.current = false;
    };
  }, [reload]);

  const browse = async () => {
    let chosen: string | null;
    try {
      chosen = await chooseLightroomProgram(platform.name, text.chooseLightroom);
    } catch {
      return;
    }
    if (chosen === null) return;
    try {
      const info = await detectLightroomClassic(chosen);
      if (!info.executablePath) return;
      await updateSettings({ lightroomClassicPath: info.executablePath });
    } catch {
      return;
    }
    await reload();
  };

  const clear = async () => {
    await updateSettings({ lightroomClassicPath: null });
    await reload();
  };

  return (
    <section className="flex flex-col gap-2" data-testid="lightroom-path-section">
      <h3 className="text-[13px] font-semibold text-fg">{text.lightroomHeading}</h3>
      <p className="text-[12px] text-fg-2">{text.lightroomNote}</p>
      {platform.supported ? (
        <div className="flex flex-wrap items-center gap-3">
          <span className="text-[12px] text-fg">{text.lightroomPath}</span>
          <span className="min-w-0 flex-1 text-[12px] break-all text-fg-2" data-testid="lightroom-path">
            {path ?? text.autoDetect}
          </span>
          <Button variant="secondary" onClick={() => void browse()}>
            {text.browse}
          </Button>
          {path !== null && (
            <Button variant="ghost" onClick={() => void clear()}>
              {text.clear}
            </Button>
          )}
        </div>
      ) : (
        <p className="text-[12px] text-fg">{linuxText}</p>
      )}
    </section>
  );
}
