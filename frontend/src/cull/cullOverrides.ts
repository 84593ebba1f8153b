// The culling workspace's per-photo verdicts: seeded from the run's rows when
// the results arrive, changed by the user's controls, and saved to the run's
// user columns (and the XMP sidecar when the run writes them).
//
// Changes show at once. When the catalogue refuses one, the photo goes back
// to what it showed before (unless a newer change came meanwhile) and the
// error is kept for the view, so the screen never shows a verdict the
// catalogue does not hold.
import {
  applyPhotoXmpPatch,
  updatePhotoCullColor,
  updatePhotoCullFlag,
  updatePhotoCullRating,
} from "../api/cullOverrides";
import { isNativeShellAvailable } from "../api/nativeClient";
import { errorText } from "../kit/errorText";
import { createStore, type Store } from "../kit/store";
import {
  backendFlagOf,
  backendLabelOf,
  DEFAULT_CULL_PHOTO_UI,
  isStorableLabel,
  ratingOfOutcome,
  uiOfRow,
  withColorLabel,
  withRating,
  type CullColorLabel,
  type CullFlag,
  type CullOutcome,
  type CullPhotoUi,
  type CullRowSignals,
} from "./cullPhotoUi";
import type { CullPhase } from "./cullSession";

export interface CullOverridesState {
  uiById: Readonly<Record<string, CullPhotoUi>>;
  // The last refused save, as the user reads it.
  error: string | null;
}

// What the overrides need of the workspace at the moment of a change.
export interface CullRunContext {
  cullRunId: string | null;
  overwriteXmp: boolean;
}

export interface CullControls {
  getUi(photoId: string): CullPhotoUi;
  onRatingChange(photoId: string, rating: number): void;
  onOutcomeChange(photoId: string, outcome: CullOutcome): void;
  onColorChange(photoId: string, colorLabel: CullColorLabel): void;
  onFlagChange(photoId: string, flag: CullFlag): void;
}

export interface CullOverrides extends CullControls {
  store: Store<CullOverridesState>;
  // Seeds untouched photos at "done", forgets everything at "idle".
  syncPhase(phase: CullPhase, photoIds: readonly string[], rowsByPhotoId: ReadonlyMap<string, CullRowSignals>): void;
  dismissError(): void;
  // Settles once every save started so far has been answered (for tests and the end of a view).
  settled(): Promise<void>;
}

type Save = () => Promise<unknown>;

interface PlannedSaves {
  // Saves to the catalogue, run one after another; a refusal reverts the change.
  catalogue: Array<{ command: string; save: Save }>;
  sidecar: Save | null;
}

export const mySelectionsCount = (uiById: Readonly<Record<string, CullPhotoUi>>): number =>
  Object.values(uiById).filter((ui) => ui.flag === "picked").length;

export function createCullOverrides(runContext: () => CullRunContext): CullOverrides {
  const store = createStore<CullOverridesState>({ uiById: {}, error: null });
  const touched = new Set<string>();
  // Per photo, a counter of changes: a refusal reverts only the newest change.
  const versions = new Map<string, number>();
  let rows: ReadonlyMap<string, CullRowSignals> = new Map();
  const pending = new Set<Promise<void>>();

  const getUi = (photoId: string): CullPhotoUi => {
    const entry = store.getState().uiById[photoId];
    if (entry) return entry;
    const row = rows.get(photoId);
    return row ? uiOfRow(row) : { ...DEFAULT_CULL_PHOTO_UI };
  };

  const setEntry = (photoId: string, ui: CullPhotoUi | undefined) => {
    store.update((state) => {
      const uiById = { ...state.uiById };
      if (ui) uiById[photoId] = ui;
      else delete uiById[photoId];
      return { ...state, uiById };
    });
  };

  const track = (work: Promise<void>) => {
    pending.add(work);
    void work.finally(() => pending.delete(work));
  };

  const refuse = (command: string, error: unknown) => {
    console.error(`${command} failed`, error);
    store.setState({ error: errorText(error) });
  };

  function change(photoId: string, next: (ui: CullPhotoUi) => CullPhotoUi, plan: (ui: CullPhotoUi, id: number, run: CullRunContext) => PlannedSaves) {
    const before = store.getState().uiById[photoId];
    const wasTouched = touched.has(photoId);
    const ui = next(before ?? { ...DEFAULT_CULL_PHOTO_UI });
    const version = (versions.get(photoId) ?? 0) + 1;
    versions.set(photoId, version);
    touched.add(photoId);
    setEntry(photoId, ui);

    const id = Number(photoId);
    if (!isNativeShellAvailable() || photoId.trim() === "" || !Number.isFinite(id)) return;
    const saves = plan(ui, id, runContext());

    const revert = () => {
      if (versions.get(photoId) !== version) return;
      setEntry(photoId, before);
      if (!wasTouched) touched.delete(photoId);
    };
    if (saves.catalogue.length > 0) {
      track(
        (async () => {
          for (const { command, save } of saves.catalogue) {
            try {
              await save();
            } catch (error) {
              refuse(command, error);
              revert();
              return;
            }
          }
        })(),
      );
    }
    // The catalogue keeps the verdict even when the sidecar cannot be written:
    // the error is shown, the change stays.
    if (saves.sidecar) track(saves.sidecar().then(() => undefined, (error: unknown) => refuse("apply_photo_xmp_patch", error)));
  }

  const sidecarPatch = (ui: CullPhotoUi, id: number, run: CullRunContext): Save | null =>
    run.overwriteXmp ? () => applyPhotoXmpPatch({ photoId: id, rating: ui.rating, outcome: ui.outcome }) : null;

  const onRatingChange = (photoId: string, rating: number) =>
    change(
      photoId,
      (ui) => withRating(ui, rating),
      (ui, id, run) => ({
        catalogue:
          run.cullRunId === null
            ? []
            : [
                {
                  command: "update_photo_cull_rating",
                  save: () => updatePhotoCullRating({ photoId: id, cullRunId: Number(run.cullRunId), rating: ui.rating }),
                },
              ],
        sidecar: sidecarPatch(ui, id, run),
      }),
    );

  // The colour's rating is saved too, or the stars would fall back to the
  // AI's on reopening; only the three stored labels are sent as labels.
  const onColorChange = (photoId: string, colorLabel: CullColorLabel) =>
    change(
      photoId,
      (ui) => withColorLabel(ui, colorLabel),
      (ui, id, run) => {
        const catalogue: PlannedSaves["catalogue"] = [];
        if (run.cullRunId !== null) {
          const cullRunId = Number(run.cullRunId);
          if (isStorableLabel(colorLabel)) {
            catalogue.push({
              command: "update_photo_cull_color",
              save: () => updatePhotoCullColor({ photoId: id, cullRunId, label: backendLabelOf(colorLabel) }),
            });
          }
          catalogue.push({
            command: "update_photo_cull_rating",
            save: () => updatePhotoCullRating({ photoId: id, cullRunId, rating: ui.rating }),
          });
        }
        return { catalogue, sidecar: sidecarPatch(ui, id, run) };
      },
    );

  // The sidecar holds no flag; patching it with the photo's verdict keeps its
  // rating and label in step with the catalogue after the change.
  const onFlagChange = (photoId: string, flag: CullFlag) =>
    change(
      photoId,
      (ui) => ({ ...ui, flag }),
      (ui, id, run) => ({
        catalogue:
          run.cullRunId === null
            ? []
            : [
                {
                  command: "update_photo_cull_flag",
                  save: () => updatePhotoCullFlag({ photoId: id, cullRunId: Number(run.cullRunId), flag: backendFlagOf(ui.flag) }),
                },
              ],
        sidecar: sidecarPatch(ui, id, run),
      }),
    );

  return {
    store,
    getUi,
    onRatingChange,
    onOutcomeChange: (photoId, outcome) => onRatingChange(photoId, ratingOfOutcome(outcome)),
    onColorChange,
    onFlagChange,
    syncPhase(phase, photoIds, rowsByPhotoId) {
      rows = rowsByPhotoId;
      if (phase === "idle") {
        touched.clear();
        store.update((state) => (Object.keys(state.uiById).length === 0 ? state : { ...state, uiById: {} }));
        return;
      }
      if (phase !== "done") return;
      store.update((state) => {
        const uiById = { ...state.uiById };
        for (const photoId of photoIds) {
          if (touched.has(photoId)) continue;
          const row = rowsByPhotoId.get(photoId);
          uiById[photoId] = row ? uiOfRow(row) : { ...DEFAULT_CULL_PHOTO_UI };
        }
        return { ...state, uiById };
      });
    },
    dismissError: () => store.setState({ error: null }),
    async settled() {
      while (pending.size > 0) await Promise.all([...pending]);
    },
  };
}
