// The grid's thumbnail command and event: ask for an album's thumbnails (the
// newest batch is served first) and hear of each one as it is written.
import { invoke } from "./nativeClient";

export const THUMBNAIL_GENERATED_EVENT = "thumbnail-generated";

export interface ThumbnailGeneratedPayload {
  albumId: number | string;
  filePath: string;
  previewPath: string;
}

export const updateThumbnailQueue = (albumId: number, paths: string[]) =>
  invoke<null>("update_thumbnail_queue", { request: { albumId, paths } });
