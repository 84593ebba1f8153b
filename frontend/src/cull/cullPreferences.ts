// The start dialog's preferences and the request they make. The photography
// type and duplicate detection have no field in the request (the run uses
// the album's stored type and always looks for duplicates), so the dialog
// shows them without letting them be changed.
import type { CullLevel, StartCullRequest } from "../api/cull";
import { PHOTOGRAPHY_TYPES } from "../photos/libraryRecords";

export interface CullPreferences {
  photographyTypeId: string;
  threshold: CullLevel;
  detectDuplicates: boolean;
  detectClosedEyes: boolean;
  enableNeuralGaze: boolean;
  enableExposureAnalysis: boolean;
  exposureSensitivity: CullLevel;
  overwriteXmp: boolean;
  customizeOpen: boolean;
}

export function defaultCullPreferences(photographyTypeId: string | null | undefined): CullPreferences {
  const known = PHOTOGRAPHY_TYPES.some((t) => t.id === photographyTypeId);
  return {
    photographyTypeId: known ? (photographyTypeId as string) : "other",
    threshold: "balanced",
    detectDuplicates: true,
    detectClosedEyes: true,
    enableNeuralGaze: false,
    enableExposureAnalysis: true,
    exposureSensitivity: "balanced",
    overwriteXmp: true,
    customizeOpen: false,
  };
}

export function buildStartCullRequest(albumId: number, prefs: CullPreferences): StartCullRequest {
  return {
    albumId,
    enableSceneGrouping: true,
    enableFaces: true,
    enableObjects: true,
    enablePersonGrouping: true,
    enableClosedEyes: prefs.detectClosedEyes,
    enableNeuralGaze: prefs.enableNeuralGaze,
    enableExposureAnalysis: prefs.enableExposureAnalysis,
    exposureSensitivity: prefs.exposureSensitivity,
    groupingThreshold: prefs.threshold,
    overwriteXmp: prefs.overwriteXmp,
  };
}
