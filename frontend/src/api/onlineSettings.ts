// The online services' settings: the gallery and upload API bases, the
// gallery's dashboard, and the sign-in service's Identity Toolkit base and
// web API key. Inside the desktop shell the program hands them over (its
// environment and env files, else its build values), so a shipped program can
// be pointed elsewhere; outside it the front-end's own build values serve.
import { invoke, isNativeShellAvailable } from "./nativeClient";

export interface OnlineSettings {
  galleryApiUrl?: string;
  uploadApiUrl?: string;
  dashboardUrl?: string;
  identityToolkitUrl?: string;
  firebaseApiKey?: string;
}

const NAMES = {
  galleryApiUrl: "VITE_LUMVANE_GALLERY_API_URL",
  uploadApiUrl: "VITE_LUMVANE_UPLOAD_API_URL",
  dashboardUrl: "VITE_LUMVANE_DASHBOARD_URL",
  identityToolkitUrl: "VITE_FIREBASE_IDENTITY_TOOLKIT_URL",
  firebaseApiKey: "VITE_FIREBASE_API_KEY",
} as const;

type SettingValues = Partial<Record<(typeof NAMES)[keyof OnlineSettings], string | null>>;

// Trimmed, one trailing "/" removed; empty counts as unset.
export function settingValue(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim().replace(/\/$/, "");
  return trimmed === "" ? undefined : trimmed;
}

export const getGallerySettings = () => invoke<SettingValues>("get_gallery_settings");

function fromValues(values: SettingValues): OnlineSettings {
  const settings: OnlineSettings = {};
  for (const [key, name] of Object.entries(NAMES) as Array<[keyof OnlineSettings, (typeof NAMES)[keyof OnlineSettings]]>) {
    const value = settingValue(values[name]);
    if (value !== undefined) settings[key] = value;
  }
  return settings;
}

const buildValues = (): SettingValues => ({
  VITE_LUMVANE_GALLERY_API_URL: import.meta.env.VITE_LUMVANE_GALLERY_API_URL,
  VITE_LUMVANE_UPLOAD_API_URL: import.meta.env.VITE_LUMVANE_UPLOAD_API_URL,
  VITE_LUMVANE_DASHBOARD_URL: import.meta.env.VITE_LUMVANE_DASHBOARD_URL,
  VITE_FIREBASE_IDENTITY_TOOLKIT_URL: import.meta.env.VITE_FIREBASE_IDENTITY_TOOLKIT_URL,
  VITE_FIREBASE_API_KEY: import.meta.env.VITE_FIREBASE_API_KEY,
});

let loading: Promise<OnlineSettings> | undefined;

// Read once per page life; a program that cannot answer leaves the front-end's
// build values.
export function loadOnlineSettings(): Promise<OnlineSettings> {
  loading ??= isNativeShellAvailable()
    ? getGallerySettings().then(fromValues, () => fromValues(buildValues()))
    : Promise.resolve(fromValues(buildValues()));
  return loading;
}

// For tests: the next load asks again.
export function resetOnlineSettingsForTests(): void {
  loading = undefined;
}
