// The keyboard shortcut presets of the culling views: their bindings, the
// groups the views list them in, and how a key press is matched.

export type PresetAction =
  | "rate-1"
  | "rate-2"
  | "rate-3"
  | "rate-4"
  | "rate-5"
  | "flag-toggle"
  | "reject"
  | "enlarge"
  | "survey"
  | "zoom";

export interface KeyBinding {
  key: string;
  label: string;
}

export interface ShortcutPreset {
  id: string;
  label: string;
  bindings: ReadonlyArray<{ action: PresetAction; keys: readonly KeyBinding[] }>;
}

export const shortcutGroups: ReadonlyArray<{ id: string; label: string; actions: readonly PresetAction[] }> = [
  { id: "rate-stars", label: "Assign 1-5 star ratings", actions: ["rate-1", "rate-2", "rate-3", "rate-4", "rate-5"] },
  { id: "flag-toggle", label: "Flag or Unflag an Image", actions: ["flag-toggle"] },
  { id: "reject", label: "Reject an image", actions: ["reject"] },
  { id: "enlarge", label: "View image in enlarge mode", actions: ["enlarge"] },
  { id: "survey", label: "View image in survey mode", actions: ["survey"] },
  { id: "zoom", label: "Zoom", actions: ["zoom"] },
];

const key = (k: string, label = k.toUpperCase()): KeyBinding => ({ key: k, label });
const ratings = (["1", "2", "3", "4", "5"] as const).map((n) => ({ action: `rate-${n}` as PresetAction, keys: [key(n)] }));
const enterKey = key("Enter", "⏎");
const spaceKey = key(" ", "␣");

export const DEFAULT_PRESET_ID = "lightroom-classic";

export const shortcutPresets: readonly ShortcutPreset[] = [
  {
    id: "lightroom-classic",
    label: "Lightroom Classic (Default)",
    bindings: [
      ...ratings,
      { action: "flag-toggle", keys: [key("p")] },
      { action: "reject", keys: [key("x")] },
      { action: "enlarge", keys: [key("e"), enterKey] },
      { action: "survey", keys: [key("n")] },
      { action: "zoom", keys: [spaceKey] },
    ],
  },
  {
    id: "photo-mechanic",
    label: "Photo Mechanic",
    bindings: [
      ...ratings,
      { action: "flag-toggle", keys: [key("t")] },
      { action: "reject", keys: [key("x")] },
      { action: "enlarge", keys: [enterKey] },
      { action: "survey", keys: [key("n")] },
      { action: "zoom", keys: [spaceKey] },
    ],
  },
];

export function isKnownPresetId(id: unknown): id is string {
  return typeof id === "string" && shortcutPresets.some((p) => p.id === id);
}

// The preset with this id; unknown ids give the default preset.
export function presetById(id: string): ShortcutPreset {
  return shortcutPresets.find((p) => p.id === id) ?? shortcutPresets[0];
}

export function bindingsOf(preset: ShortcutPreset, action: PresetAction): readonly KeyBinding[] {
  return preset.bindings.find((b) => b.action === action)?.keys ?? [];
}

// A space stays a space, one character is lower-cased, longer names stay as they are.
function normaliseKey(k: string): string {
  return k.length === 1 ? k.toLowerCase() : k;
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

// The first action in binding order whose key matches the press; none while
// Ctrl, Command or Alt is held. Shift does not prevent a match.
export function actionForKey(preset: ShortcutPreset, press: KeyPress): PresetAction | undefined {
  if (press.ctrlKey || press.metaKey || press.altKey) return undefined;
  const pressed = normaliseKey(press.key);
  return preset.bindings.find((b) => b.keys.some((k) => normaliseKey(k.key) === pressed))?.action;
}
