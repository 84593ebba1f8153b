// The cull commands and their event: start, follow and cancel a cull job of
// an album, and read back its run, results, scene groups and duplicates.
import { invoke } from "./nativeClient";

export type CullJobStatus = "pending" | "running" | "cancelling" | "finalizing" | "completed" | "failed" | "cancelled";

export interface CullJob {
  id: number;
  albumId: number;
  status: CullJobStatus | string;
  phase: string | null;
  total: number;
  processed: number;
  errorMessage: string | null;
  cullRunId: number | null;
  cancelRequested: boolean;
}

export interface CullRun {
  id: number;
  albumId: number;
  jobId: number | null;
  status: string;
  photographyType: string | null;
  plannerVersion: string;
  overwriteXmp: boolean;
}

export interface CullResultRow {
  photoId: number;
  rating: number;
  label: string;
  labelReason: string | null;
  confidenceBand: string | null;
  hasClosedEyes: boolean;
  aiLabel: string;
  aiRating: number;
  aiColor: string;
  userLabel: string | null;
  userRating: number | null;
  userColor: string | null;
  color: string;
  photoSharpness: number | null;
  faceSharpness: number | null;
  userFlag: string | null;
  scoresJson: string | null;
}

export interface SceneGroupMember {
  photoId: number;
  groupRank: number;
  groupSize: number;
  distanceThreshold: number | null;
  overallScore: number | null;
  algorithm: string | null;
  simPrev: number | null;
  simNext: number | null;
  prevPhotoId: number | null;
  nextPhotoId: number | null;
  prevName: string | null;
  nextName: string | null;
}

export interface SceneGroup {
  groupId: string;
  groupSize: number;
  distanceThreshold: number;
  algorithm: string;
  members: SceneGroupMember[];
}

export type CullLevel = "low" | "balanced" | "aggressive";

export interface StartCullRequest {
  albumId: number;
  enableSceneGrouping: boolean;
  enableFaces: boolean;
  enableObjects: boolean;
  enableClosedEyes: boolean;
  enablePersonGrouping: boolean;
  enableNeuralGaze: boolean;
  enableExposureAnalysis: boolean;
  overwriteXmp: boolean;
  groupingThreshold: CullLevel;
  exposureSensitivity: CullLevel;
}

export interface CullProgress {
  albumId: number | string;
  jobId: number;
  cullRunId: number | null;
  status: string;
  phase: string;
  processed: number;
  total: number;
}

export const CULL_PROGRESS_EVENT = "cull://progress";

export const startCullJob = (request: StartCullRequest) => invoke<CullJob>("start_cull_job", { request });
export const cancelCullJob = (jobId: number) => invoke<null>("cancel_cull_job", { jobId });
export const getLatestCullJob = (albumId: number) => invoke<CullJob | null>("get_latest_cull_job", { albumId });
export const getCullRun = (cullRunId: number) => invoke<CullRun>("get_cull_run", { cullRunId });
export const listCullResults = (cullRunId: number) => invoke<CullResultRow[]>("list_cull_results", { cullRunId });
export const listCullDuplicatePhotos = (cullRunId: number) =>
  invoke<number[]>("list_cull_duplicate_photos", { cullRunId });
export const listCullSceneGroups = (cullRunId: number) => invoke<SceneGroup[]>("list_cull_scene_groups", { cullRunId });
