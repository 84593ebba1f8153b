// The loupe's preview commands and event: fit and one-to-one preview files
// of a library photo, and zoom windows cut from it at full resolution.
import { invoke } from "./nativeClient";

export type LoupeTier = "fit" | "oneToOne";

export interface LoupePreviewResponse {
  albumId?: number;
  filePath?: string;
  tier: LoupeTier;
  previewPath?: string | null;
  cached?: boolean;
}

export interface LoupePreviewReadyPayload {
  albumId: number | string;
  filePath: string;
  previewPath: string;
  tier: LoupeTier;
}

export interface ZoomWindowRequest {
  albumId: number;
  filePath: string;
  x: number;
  y: number;
  width: number;
  height: number;
  maxEdge: number;
  highQuality: boolean;
}

export interface ZoomWindowResponse {
  supported: boolean;
  previewPath: string | null;
  x: number;
  y: number;
  width: number;
  height: number;
  maxEdge?: number;
  imageWidth: number;
  imageHeight: number;
}

export const LOUPE_PREVIEW_READY_EVENT = "loupe-preview-ready";

export const requestLoupePreview = (albumId: number, filePath: string, tier: LoupeTier) =>
  invoke<LoupePreviewResponse>("request_loupe_preview_cmd", { request: { albumId, filePath, tier } });

export const requestZoomWindow = (request: ZoomWindowRequest) =>
  invoke<ZoomWindowResponse>("request_zoom_window_cmd", { request });
