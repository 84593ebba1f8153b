// The export settings as the form builds them: defaults, the offered choices,
// the quick presets, and the lines that report an export's outcome.
import type { ExportSettingsDto, LightroomExportResult } from "../api/export";
import { strings } from "../kit/strings";

const text = strings.exportDialog;

export type ExportSettings = ExportSettingsDto;

export function defaultExportSettings(): ExportSettings {
  return { imageType: "jpg", dimensionMode: "full", edgeMode: "long", sizeValue: 2048, sizeUnit: "pixels", quality: 90 };
}

export interface ImageTypeOption {
  value: string;
  label: string;
  // Listed, but not yet choosable.
  comingSoon: boolean;
}

export const IMAGE_TYPES: readonly ImageTypeOption[] = [
  { value: "jpg", label: "JPG", comingSoon: false },
  { value: "tif", label: "TIF", comingSoon: false },
  { value: "png", label: "PNG", comingSoon: false },
  { value: "jxl", label: "JXL", comingSoon: true },
  { value: "avif", label: "AVIF", comingSoon: true },
  { value: "dng", label: "DNG", comingSoon: true },
  { value: "original-settings", label: "Original + Settings", comingSoon: true },
  { value: "original", label: "Original", comingSoon: false },
];

export const DIMENSION_MODES = [
  { value: "small", label: "Small" },
  { value: "full", label: "Full Size" },
  { value: "custom", label: "Custom" },
] as const;

export const EDGE_MODES = [
  { value: "long", label: "Long Side" },
  { value: "short", label: "Short Side" },
] as const;

export const SIZE_UNITS = ["pixels", "inches", "cm"].map((u) => ({ value: u, label: u }));

export const QUALITIES = Array.from({ length: 10 }, (_, i) => String((i + 1) * 10)).map((q) => ({ value: q, label: q }));

export interface ExportPreset {
  id: string;
  label: string;
  hint: string;
  settings: ExportSettings;
}

export const EXPORT_PRESETS: readonly ExportPreset[] = [
  {
    id: "jpg-small",
    label: "JPG (Small)",
    hint: "Long edge 2048px",
    settings: { ...defaultExportSettings(), dimensionMode: "small", quality: 80 },
  },
  { id: "jpg-large", label: "JPG (Large)", hint: "Full resolution", settings: defaultExportSettings() },
  { id: "original", label: "Original", hint: "Copy source files", settings: { ...defaultExportSettings(), imageType: "original" } },
];

export function presetById(id: string): ExportPreset | undefined {
  return EXPORT_PRESETS.find((p) => p.id === id);
}

// Which fields the chosen type shows: an original copy has neither size nor
// quality, and PNG has no quality.
export const showsDimensions = (imageType: string) => imageType !== "original";
export const showsQuality = (imageType: string) => imageType !== "original" && imageType !== "png";

// The size input's text as the settings carry it: 0 when it is not a number.
export function sizeValueOf(input: string): number {
  const n = Number.parseInt(input, 10);
  return Number.isFinite(n) ? n : 0;
}

// A custom size below one pixel would be read as "keep the source size":
// such settings cannot be exported.
export function settingsExportable(settings: ExportSettings): boolean {
  if (!showsDimensions(settings.imageType) || settings.dimensionMode !== "custom") return true;
  return settings.sizeValue >= 1;
}

export interface ExportProgressCounts {
  completed: number;
  total: number;
  exported: number;
  failed: number;
}

export function folderResultLine(result: { exported: number; failed: number; outputDir: string }): string {
  const failed = result.failed > 0 ? text.failedSuffix(result.failed) : "";
  return `${text.exportedPrefix}${result.exported}${failed}${text.toFolder}${result.outputDir}`;
}

export function lightroomResultLine(result: LightroomExportResult): string {
  const opened = result.importUiOpened ? text.lightroom.importOpened : "";
  const failed = result.failed > 0 ? text.failedSuffix(result.failed) : "";
  return `${text.lightroom.exportedPhotos(result.exported)}${opened}${failed}.`;
}

// The first per-photo failure of a result, or the general text when that one is empty.
export function firstFailureText(errors: readonly string[] | undefined): string | null {
  if (!errors || errors.length === 0) return null;
  return errors[0].trim() !== "" ? errors[0] : text.someFailed;
}

// The export button while the job runs.
export function exportingCaption(progress: ExportProgressCounts | null, running: string): string {
  return progress && progress.total > 0 ? text.exportingCount(progress.completed, progress.total) : running;
}
