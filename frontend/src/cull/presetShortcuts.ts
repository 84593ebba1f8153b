// The keyboard preset's actions in the culling workspace: ratings, the flag
// toggle and reject on the target photo through the cull controls, opening
// the loupe or the survey, and the loupe zoom.
import { useEffect, useRef } from "react";
import { requestToggle } from "../kit/zoomToggleStore";
import { isEditableTarget } from "../kit/isEditableTarget";
import { actionForKey, type PresetAction } from "../settings/shortcutPresets";
import { selectPreset, shortcutPresetStore } from "../settings/shortcutPresetStore";
import type { CullControls } from "./cullOverrides";

export interface PresetShortcutInputs {
  enabled: boolean;
  cullControls: CullControls | null;
  targetPhotoId: string | null;
  hasPhoto(photoId: string): boolean;
  surveyAvailable: boolean;
  openLoupe(photoId: string): void;
  openSurvey(photoId: string): void;
  loupeZoomEnabled: boolean;
}

// True when the action was carried out (its key's default is then prevented).
export function runPresetAction(action: PresetAction, inputs: PresetShortcutInputs): boolean {
  const { cullControls: controls, targetPhotoId: target } = inputs;
  const rating = /^rate-([1-5])$/.exec(action);
  if (rating || action === "flag-toggle" || action === "reject") {
    if (!controls || target === null) return false;
    if (rating) controls.onRatingChange(target, Number(rating[1]));
    else if (action === "reject") controls.onRatingChange(target, 1);
    else controls.onFlagChange(target, controls.getUi(target).flag === "picked" ? "unflagged" : "picked");
    return true;
  }
  const photo = target !== null && inputs.hasPhoto(target) ? target : null;
  if (action === "enlarge") {
    if (photo === null) return false;
    inputs.openLoupe(photo);
    return true;
  }
  if (action === "survey") {
    if (photo === null || !inputs.surveyAvailable) return false;
    inputs.openSurvey(photo);
    return true;
  }
  if (inputs.loupeZoomEnabled) requestToggle();
  return true;
}

export function usePresetShortcuts(inputs: PresetShortcutInputs): void {
  const latest = useRef(inputs);
  latest.current = inputs;
  useEffect(() => {
    if (!inputs.enabled) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || isEditableTarget(event.target)) return;
      const action = actionForKey(selectPreset(shortcutPresetStore.getState()), event);
      if (action !== undefined && runPresetAction(action, latest.current)) event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [inputs.enabled]);
}
