// The user's overrides of a cull run's verdicts: rating, colour label and flag
// in the run's user columns, and the rating patch of a photo's XMP sidecar.
import { invoke } from "./nativeClient";

export interface UpdatePhotoCullRatingRequest {
  photoId: number;
  cullRunId: number;
  rating: number;
}

export interface UpdatePhotoCullColorRequest {
  photoId: number;
  cullRunId: number;
  label: string;
}

export interface UpdatePhotoCullFlagRequest {
  photoId: number;
  cullRunId: number;
  flag: string | null;
}

export interface ApplyPhotoXmpPatchRequest {
  photoId: number;
  rating: number;
  outcome: string;
}

export const updatePhotoCullRating = (request: UpdatePhotoCullRatingRequest) =>
  invoke<null>("update_photo_cull_rating", { request });
export const updatePhotoCullColor = (request: UpdatePhotoCullColorRequest) =>
  invoke<null>("update_photo_cull_color", { request });
export const updatePhotoCullFlag = (request: UpdatePhotoCullFlagRequest) =>
  invoke<null>("update_photo_cull_flag", { request });
export const applyPhotoXmpPatch = (request: ApplyPhotoXmpPatchRequest) =>
  invoke<null>("apply_photo_xmp_patch", { request });
