import { describe, expect, it, vi } from "vitest";
import { zoomToggleStore } from "../kit/zoomToggleStore";
import { createCullOverrides } from "./cullOverrides";
import { runPresetAction, type PresetShortcutInputs } from "./presetShortcuts";

function inputs(extra: Partial<PresetShortcutInputs> = {}): PresetShortcutInputs {
  const controls = createCullOverrides(() => ({ cullRunId: null, overwriteXmp: false }));
  controls.syncPhase("done", ["1"], new Map([["1", { photoId: 1, rating: 4, userFlag: "picked" }]]));
  return {
    enabled: true,
    cullControls: controls,
    targetPhotoId: "1",
    hasPhoto: (id) => id === "1",
    surveyAvailable: false,
    openLoupe: vi.fn(),
    openSurvey: vi.fn(),
    loupeZoomEnabled: false,
    ...extra,
  };
}

describe("preset actions", () => {
  it("act on the target's verdict: reject rates 1 and leaves the flag, the flag key toggles picked", () => {
    const given = inputs();
    expect(runPresetAction("reject", given)).toBe(true);
    expect(given.cullControls!.getUi("1")).toMatchObject({ rating: 1, outcome: "rejected", flag: "picked" });
    runPresetAction("flag-toggle", given);
    expect(given.cullControls!.getUi("1").flag).toBe("unflagged");
    runPresetAction("flag-toggle", given);
    expect(given.cullControls!.getUi("1").flag).toBe("picked");
    expect(runPresetAction("rate-3", inputs({ targetPhotoId: null }))).toBe(false);
    expect(runPresetAction("rate-3", inputs({ cullControls: null }))).toBe(false);
  });

  it("open views only for a known photo, survey only when available, and always take the zoom key", () => {
    const given = inputs();
    expect(runPresetAction("survey", given)).toBe(false);
    expect(runPresetAction("enlarge", inputs({ targetPhotoId: "9" }))).toBe(false);
    expect(runPresetAction("enlarge", given)).toBe(true);
    expect(given.openLoupe).toHaveBeenCalledWith("1");
    const epoch = zoomToggleStore.getState().toggleEpoch;
    expect(runPresetAction("zoom", given)).toBe(true);
    expect(zoomToggleStore.getState().toggleEpoch).toBe(epoch);
    runPresetAction("zoom", inputs({ loupeZoomEnabled: true }));
    expect(zoomToggleStore.getState().toggleEpoch).toBe(epoch + 1);
  });
});
