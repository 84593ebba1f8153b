// The View menu's "Toggle Zoom": the loupe toggles its zoom whenever the epoch changes.
import { createStore } from "./store";

export interface ZoomToggleState {
  toggleEpoch: number;
}

export const zoomToggleStore = createStore<ZoomToggleState>({ toggleEpoch: 0 });

export const selectToggleEpoch = (s: ZoomToggleState) => s.toggleEpoch;

export function requestToggle(): void {
  zoomToggleStore.setState((s) => ({ toggleEpoch: s.toggleEpoch + 1 }));
}
