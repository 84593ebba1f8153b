// The photo library's commands and import events: albums, their photos and
// the import job that fills them.
import { invoke, invokePlugin } from "./nativeClient";

export interface AlbumDto {
  id: number;
  name: string;
  rootPath: string;
  photographyType: string;
  includeSubfolders?: boolean;
  generatePreviews?: boolean;
  status: string;
  photoCount: number;
  createdAt: string;
  updatedAt?: string;
  coverPath: string | null;
}

export interface PhotoDto {
  id: number;
  albumId?: number;
  filePath: string;
  fileName: string;
  fileSize?: number | null;
  format?: string | null;
  status: string;
  previewPath?: string | null;
  cropViewPath?: string | null;
  indexedAt?: string | null;
  captureTime?: string | null;
  cameraMake?: string | null;
  cameraModel?: string | null;
  cameraSerial?: string | null;
  lens?: string | null;
  lensSerial?: string | null;
  photographer?: string | null;
  orientation?: number | null;
  width?: number | null;
  height?: number | null;
  iso?: number | null;
  aperture?: number | null;
  shutterSpeed?: string | null;
  focalLength?: number | null;
  hasWarning?: boolean | null;
  hasFaces?: boolean | null;
  composition?: string | null;
}

export interface ImportJob {
  id: number;
  albumId?: number;
  status: string;
  totalDiscovered: number;
  processed: number;
  validCount: number;
  invalidCount: number;
  errorMessage?: string | null;
  phase: string | null;
}

export interface CreateAlbumRequest {
  name: string;
  rootPath: string;
  photographyType: string;
  includeSubfolders: boolean;
  generatePreviews: boolean;
}

export interface CreateAlbumResponse {
  albumId: number;
  jobId: number;
}

export interface ImportProgressPayload {
  albumId: number | string;
  jobId: number;
  discovered: number;
  processed: number;
  valid: number;
  invalid: number;
  phase: string;
}

export interface ImportCompletePayload {
  albumId: number | string;
}

export interface ImportErrorPayload {
  albumId: number | string;
  message: string;
}

export const IMPORT_PROGRESS_EVENT = "import-progress";
export const IMPORT_COMPLETE_EVENT = "import-complete";
export const IMPORT_ERROR_EVENT = "import-error";

export const PHOTO_LIST_LIMIT = 100000;

export const listAlbums = () => invoke<AlbumDto[]>("list_albums");
export const getAlbum = (albumId: number) => invoke<AlbumDto>("get_album", { albumId });
export const createAlbum = (request: CreateAlbumRequest) => invoke<CreateAlbumResponse>("create_album", { request });
export const deleteAlbums = (albumIds: number[]) => invoke<null>("delete_albums", { albumIds });
export const listPhotos = (albumId: number) =>
  invoke<PhotoDto[]>("list_photos", { request: { albumId, limit: PHOTO_LIST_LIMIT } });
export const backfillAlbumPhotoMetadata = (albumId: number) =>
  invoke<unknown>("backfill_album_photo_metadata", { albumId });
export const getLatestImportJob = (albumId: number) => invoke<ImportJob | null>("get_latest_import_job", { albumId });

// The shell's dialog plug-in asked for one folder: its absolute path, or null
// when the user cancelled. Fails when the shell offers no folder dialog.
export async function chooseFolderNatively(title: string): Promise<string | null> {
  const chosen = await invokePlugin<unknown>("plugin:dialog|open", { directory: true, multiple: false, title });
  return typeof chosen === "string" && chosen !== "" ? chosen : null;
}

// Folders and files dropped on the window, with their absolute paths (the
// page's own drop event only knows their names).
export const WINDOW_FILE_DROP_EVENT = "window://file-drop";

export interface WindowFileDropPayload {
  paths: string[];
}
