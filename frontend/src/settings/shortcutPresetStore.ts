// The active keyboard shortcut preset, read once per page life from the settings.
import { createStore } from "../kit/store";
import { getSettings, updateSettings } from "./appSettings";
import { DEFAULT_PRESET_ID, presetById, type ShortcutPreset } from "./shortcutPresets";

export interface ShortcutPresetState {
  presetId: string;
  hydrated: boolean;
}

export const shortcutPresetStore = createStore<ShortcutPresetState>({ presetId: DEFAULT_PRESET_ID, hydrated: false });

export const selectPresetId = (s: ShortcutPresetState) => s.presetId;
export const selectPreset = (s: ShortcutPresetState): ShortcutPreset => presetById(s.presetId);

export async function hydrateShortcutPreset(): Promise<void> {
  if (shortcutPresetStore.getState().hydrated) return;
  const settings = await getSettings();
  shortcutPresetStore.setState({ presetId: settings.shortcutPresetId, hydrated: true });
}

export async function setPresetId(presetId: string): Promise<void> {
  shortcutPresetStore.setState({ presetId });
  await updateSettings({ shortcutPresetId: presetId });
}
