// The front-end's debug mode: kept in the settings, and while on the back-end
// streams its debug log to the page.
import { setDebugLogEmit } from "../api/core";
import { createStore } from "../kit/store";
import { getSettings, updateSettings } from "./appSettings";

export interface DebugModeState {
  debugMode: boolean;
  hydrated: boolean;
}

export const debugModeStore = createStore<DebugModeState>({ debugMode: false, hydrated: false });

export const selectDebugMode = (s: DebugModeState) => s.debugMode;

export async function hydrateDebugMode(): Promise<void> {
  if (debugModeStore.getState().hydrated) return;
  const { debugMode } = await getSettings();
  debugModeStore.setState({ debugMode, hydrated: true });
  if (debugMode) await setDebugLogEmit(true).catch(() => {});
}

export async function setDebugMode(debugMode: boolean): Promise<void> {
  debugModeStore.setState({ debugMode });
  await updateSettings({ debugMode });
  await setDebugLogEmit(debugMode).catch(() => {});
}
