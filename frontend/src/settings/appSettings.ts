// The user's application settings: one record under "appSettings" in the
// shell's key-value store file "settings.json". A failed read gives the
// defaults; writes run one after another, an update whose read failed writes
// nothing (the stored record stays), and a failed write is ignored.
import { loadStore, storeGet, storeSet } from "../api/shellStore";
import { errorText } from "../kit/errorText";
import { DEFAULT_PRESET_ID, isKnownPresetId } from "./shortcutPresets";

export interface AppSettings {
  shortcutPresetId: string;
  debugMode: boolean;
  lightroomClassicPath: string | null;
  agentEnabled: boolean;
  directUploadCompressionEnabled: boolean;
  directUploadQualitySlider: number;
}

export type SettingsPatch = { [K in keyof AppSettings]?: unknown };

const SETTINGS_FILE = "settings.json";
const SETTINGS_KEY = "appSettings";

export function defaultSettings(): AppSettings {
  return {
    shortcutPresetId: DEFAULT_PRESET_ID,
    debugMode: false,
    lightroomClassicPath: null,
    agentEnabled: false,
    directUploadCompressionEnabled: true,
    directUploadQualitySlider: 7,
  };
}

function qualitySlider(value: unknown, fallback: number): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return fallback;
  return Math.min(9, Math.max(2, Math.round(value)));
}

const booleanOr = (value: unknown, fallback: boolean) => (typeof value === "boolean" ? value : fallback);

// Accepts each known field as the record stores it; other keys are dropped.
export function validateSettings(stored: unknown): AppSettings {
  const d = defaultSettings();
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return d;
  const s = stored as Record<string, unknown>;
  return {
    shortcutPresetId: isKnownPresetId(s.shortcutPresetId) ? s.shortcutPresetId : d.shortcutPresetId,
    debugMode: booleanOr(s.debugMode, d.debugMode),
    lightroomClassicPath:
      typeof s.lightroomClassicPath === "string" || s.lightroomClassicPath === null ? s.lightroomClassicPath : d.lightroomClassicPath,
    agentEnabled: booleanOr(s.agentEnabled, d.agentEnabled),
    directUploadCompressionEnabled: booleanOr(s.directUploadCompressionEnabled, d.directUploadCompressionEnabled),
    directUploadQualitySlider: qualitySlider(s.directUploadQualitySlider, d.directUploadQualitySlider),
  };
}

// The patch merged into the current record, field by field.
export function mergeSettings(current: AppSettings, patch: SettingsPatch): AppSettings {
  const has = (k: keyof AppSettings) => Object.prototype.hasOwnProperty.call(patch, k);
  return {
    shortcutPresetId: isKnownPresetId(patch.shortcutPresetId) ? patch.shortcutPresetId : current.shortcutPresetId,
    debugMode: booleanOr(patch.debugMode, current.debugMode),
    lightroomClassicPath: has("lightroomClassicPath")
      ? validateSettings({ lightroomClassicPath: patch.lightroomClassicPath }).lightroomClassicPath
      : current.lightroomClassicPath,
    agentEnabled: booleanOr(patch.agentEnabled, current.agentEnabled),
    directUploadCompressionEnabled: booleanOr(patch.directUploadCompressionEnabled, current.directUploadCompressionEnabled),
    directUploadQualitySlider: has("directUploadQualitySlider")
      ? qualitySlider(patch.directUploadQualitySlider, defaultSettings().directUploadQualitySlider)
      : current.directUploadQualitySlider,
  };
}

// The store handle, kept once loaded; a failed load is tried again next time.
let storeHandle: Promise<number> | undefined;

function settingsStore(): Promise<number> {
  storeHandle ??= loadStore(SETTINGS_FILE, { autoSave: true }).catch((error) => {
    storeHandle = undefined;
    throw error;
  });
  return storeHandle;
}

// The stored record; fails when the store cannot be read.
async function readSettings(): Promise<AppSettings> {
  const rid = await settingsStore();
  const [value] = await storeGet(rid, SETTINGS_KEY);
  return validateSettings(value);
}

export async function getSettings(): Promise<AppSettings> {
  try {
    return await readSettings();
  } catch {
    return defaultSettings();
  }
}

// Each update reads the record only after the previous one has written it.
let lastUpdate: Promise<unknown> = Promise.resolve();

export function updateSettings(patch: SettingsPatch): Promise<AppSettings> {
  const update = lastUpdate.then(async () => {
    let current: AppSettings;
    try {
      current = await readSettings();
    } catch (error) {
      // Writing now would put defaults over the user's stored record: keep
      // it, and let the views show the change until the next read.
      console.warn(`settings change not saved, the settings could not be read: ${errorText(error)}`);
      return mergeSettings(defaultSettings(), patch);
    }
    const next = mergeSettings(current, patch);
    try {
      await storeSet(await settingsStore(), SETTINGS_KEY, next);
    } catch {
      // The views show the change until the next read.
    }
    return next;
  });
  lastUpdate = update.catch(() => undefined);
  return update;
}

// For tests: forget the store handle, as a new page would.
export function resetSettingsStoreForTests(): void {
  storeHandle = undefined;
  lastUpdate = Promise.resolve();
}
