// The back-end's exports: to a folder, of an edit session, and the hand-off to
// Lightroom Classic, with the progress event they send. Outside the desktop
// shell every export call fails with one text and calls nothing.
import { chooseFolderNatively } from "./library";
import { invoke, invokePlugin, isNativeShellAvailable } from "./nativeClient";

export interface ExportSettingsDto {
  imageType: string;
  dimensionMode: string;
  edgeMode: string;
  sizeValue: number;
  sizeUnit: string;
  quality: number;
}

export interface ExportPhotosRequest {
  albumId: number;
  photoPaths: string[];
  settings: ExportSettingsDto;
  destinationDir: string;
}

export interface ExportPhotosResult {
  exported: number;
  failed: number;
  outputDir: string;
  outputPaths: string[];
  // Per-photo failure texts, first failure first.
  errors?: string[];
}

export interface ExportEditSessionRequest {
  sessionId: string;
  settings: ExportSettingsDto;
  destinationDir: string;
}

export interface ExportEditSessionResponse {
  outputPath: string;
}

export interface LightroomClassicInfo {
  platformSupported?: boolean;
  platformName: string;
  installed: boolean;
  executablePath: string | null;
}

export interface ExportToLightroomRequest {
  albumId: number;
  photoPaths: string[];
  executablePath: string | null;
}

export interface LightroomExportResult {
  exported: number;
  failed: number;
  shipFolder: string;
  importUiOpened: boolean;
  errors: string[];
}

// `message` and `outputDir` may be absent or null alike.
export interface ExportProgress {
  phase: "progress" | "done" | "error" | string;
  completed: number;
  total: number;
  exported: number;
  failed: number;
  message?: string | null;
  outputDir?: string | null;
}

export const EXPORT_PROGRESS_EVENT = "export-progress";
export const EXPORT_NEEDS_SHELL = "Export requires the desktop app.";

function requireShell(): void {
  if (!isNativeShellAvailable()) throw new Error(EXPORT_NEEDS_SHELL);
}

export async function exportPhotos(request: ExportPhotosRequest): Promise<ExportPhotosResult> {
  requireShell();
  return invoke<ExportPhotosResult>("export_photos", { request });
}

export async function exportEditSession(request: ExportEditSessionRequest): Promise<ExportEditSessionResponse> {
  requireShell();
  return invoke<ExportEditSessionResponse>("export_edit_session", { request });
}

export async function detectLightroomClassic(configuredPath: string | null): Promise<LightroomClassicInfo> {
  requireShell();
  return invoke<LightroomClassicInfo>("detect_lightroom_classic_cmd", { request: { configuredPath } });
}

export async function exportToLightroom(request: ExportToLightroomRequest): Promise<LightroomExportResult> {
  requireShell();
  return invoke<LightroomExportResult>("export_to_lightroom_cmd", { request });
}

export const EXPORT_FOLDER_TITLE = "Choose export folder";

// The folder to export into, or null when the user cancelled.
export async function chooseExportFolder(): Promise<string | null> {
  requireShell();
  return chooseFolderNatively(EXPORT_FOLDER_TITLE);
}

// The Lightroom Classic program (on macOS its application folder), or null
// when the user cancelled.
export async function chooseLightroomProgram(platformName: string, title: string): Promise<string | null> {
  const options =
    platformName === "macos"
      ? { directory: true, multiple: false, title, defaultPath: "/Applications" }
      : { directory: false, multiple: false, title, filters: [{ name: "Lightroom Classic", extensions: ["exe"] }] };
  const chosen = await invokePlugin<unknown>("plugin:dialog|open", options);
  return typeof chosen === "string" && chosen !== "" ? chosen : null;
}
