// The sections of the Preferences dialog, in their order, with the dividers
// between their groups.
import { strings } from "../kit/strings";

export type PreferenceSectionId = keyof typeof strings.preferences.sections;

export type PreferenceListEntry = { kind: "section"; id: PreferenceSectionId; label: string } | { kind: "divider" };

const section = (id: PreferenceSectionId): PreferenceListEntry => ({ kind: "section", id, label: strings.preferences.sections[id] });

export const PREFERENCE_LIST: readonly PreferenceListEntry[] = [
  section("account"),
  section("cache"),
  { kind: "divider" },
  section("general"),
  section("import"),
  section("export"),
  section("interface"),
  section("color-labels"),
  section("performance"),
  section("edit-in-photoshop"),
  { kind: "divider" },
  section("shortcuts"),
  section("agent"),
];

export const DEFAULT_PREFERENCE_SECTION: PreferenceSectionId = "general";

export interface ColorLabelRow {
  id: string;
  name: string;
  color: string;
  shortcut: string;
  cullMeaning?: string;
}

export const DEFAULT_COLOR_LABEL_ROWS: readonly ColorLabelRow[] = [
  { id: "red", name: "Red", color: "#8D3F3F", shortcut: "6", cullMeaning: "Rejected" },
  { id: "yellow", name: "Yellow", color: "#AAA800", shortcut: "7", cullMeaning: "Review" },
  { id: "green", name: "Green", color: "#4E7650", shortcut: "8", cullMeaning: "Selected" },
  { id: "blue", name: "Blue", color: "#3B6EA5", shortcut: "9" },
  { id: "purple", name: "Purple", color: "#814D91", shortcut: "", cullMeaning: "Closed eyes" },
];

export const COLOR_LABEL_SHORTCUTS = ["", "6", "7", "8", "9", "0"] as const;

export function customColorLabel(nowMs: number): ColorLabelRow {
  return { id: `custom-${nowMs}`, name: strings.preferences.colorLabels.customName, color: "#888888", shortcut: "" };
}

export const CACHE_SIZES_GB = ["20", "50", "100", "158", "200"] as const;
export const DEFAULT_CACHE_SIZE_GB = "158";

// The fixed figures of the cache usage bar, in GB.
export const CACHE_USAGE_GB = [
  { color: "#6b8fd6", gb: 12 },
  { color: "#5aa469", gb: 24 },
  { color: "#d6a84e", gb: 41 },
  { color: "#3a3a3a", gb: 81 },
] as const;
