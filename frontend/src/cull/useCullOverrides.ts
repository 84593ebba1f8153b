// Binds the overrides to the workspace's cull session: one overrides object
// per session, seeded when results are shown and emptied when the session
// goes idle; the rows by photo id; and the Photo menu's API for the target
// photo.
import { useEffect, useMemo } from "react";
import type { CullResultRow } from "../api/cull";
import type { CullFooterApi } from "../kit/WorkspaceChrome";
import { useStore } from "../kit/store";
import type { CullSession } from "./cullSession";
import { createCullOverrides, type CullOverrides } from "./cullOverrides";
import { isStorableLabel, type CullFlag } from "./cullPhotoUi";

export function rowsByPhotoIdOf(results: readonly CullResultRow[]): ReadonlyMap<string, CullResultRow> {
  return new Map(results.map((row) => [String(row.photoId), row]));
}

export function useCullOverrides(session: CullSession, photoIds: readonly string[]) {
  const overrides = useMemo(
    () =>
      createCullOverrides(() => {
        const s = session.store.getState();
        return { cullRunId: s.cullRunId === null ? null : String(s.cullRunId), overwriteXmp: s.overwriteXmp };
      }),
    [session],
  );
  const phase = useStore(session.store, (s) => s.phase);
  const results = useStore(session.store, (s) => s.results);
  const rowsByPhotoId = useMemo(() => rowsByPhotoIdOf(results), [results]);
  // Seeding follows the phase alone: the photos and rows of the moment it changes.
  useEffect(() => {
    overrides.syncPhase(phase, photoIds, rowsByPhotoId);
  }, [overrides, phase]);
  const uiById = useStore(overrides.store, (s) => s.uiById);
  return { overrides, controls: phase === "done" ? overrides : null, rowsByPhotoId, uiById };
}

// The Photo menu's view of the target photo. Its "None" colour entry does nothing.
export function cullFooterApiFor(overrides: CullOverrides, photoId: string): CullFooterApi {
  return {
    rating: () => overrides.getUi(photoId).rating,
    flag: () => overrides.getUi(photoId).flag,
    colorLabel: () => overrides.getUi(photoId).colorLabel,
    setRating: (rating) => overrides.onRatingChange(photoId, rating),
    setFlag: (flag) => {
      const value: CullFlag = flag === "picked" ? "picked" : flag === "rejected" || flag === "flag_rejected" ? "rejected" : "unflagged";
      overrides.onFlagChange(photoId, value);
    },
    setColorLabel: (label) => {
      if (label !== null && isStorableLabel(label as never)) overrides.onColorChange(photoId, label as "selected" | "review" | "rejected");
    },
  };
}
