// The create-project dialog: its step, the draft it edits, and creating the
// album, which opens it with its import running.
import * as api from "../api/library";
import { isNativeShellAvailable } from "../api/nativeClient";
import { setActivePage } from "../kit/pageStore";
import { errorText } from "../kit/errorText";
import { createStore } from "../kit/store";
import { strings } from "../kit/strings";
import { IMPORT_OPTIONS, mapAlbum, type ImportOptionId } from "../photos/libraryRecords";
import { applyImportProgress, libraryStore, openAlbum, setAlbumPhotos, upsertAlbum } from "../photos/libraryStore";

export const CREATE_STEPS = [
  { id: "details", label: "Details" },
  { id: "import", label: "Import" },
  { id: "photography", label: "Photography type" },
] as const;

export type CreateStepId = (typeof CREATE_STEPS)[number]["id"];

export interface ProjectDraft {
  albumName: string;
  folderPath: string;
  options: Record<ImportOptionId, boolean>;
  photographyTypeId: string | null;
}

export interface CreateProjectDialogState {
  isOpen: boolean;
  stepIndex: number;
  draft: ProjectDraft;
}

export function freshDraft(): ProjectDraft {
  return {
    albumName: "",
    folderPath: "",
    options: Object.fromEntries(IMPORT_OPTIONS.map((o) => [o.id, o.default])) as Record<ImportOptionId, boolean>,
    photographyTypeId: null,
  };
}

export const createProjectDialog = createStore<CreateProjectDialogState>({ isOpen: false, stepIndex: 0, draft: freshDraft() });

// Opening and closing both start over.
export function openCreateProjectDialog(): void {
  createProjectDialog.setState({ isOpen: true, stepIndex: 0, draft: freshDraft() });
}
export function closeCreateProjectDialog(): void {
  createProjectDialog.setState({ isOpen: false, stepIndex: 0, draft: freshDraft() });
}

export function updateDraft(change: Partial<ProjectDraft>): void {
  createProjectDialog.setState((s) => ({ draft: { ...s.draft, ...change } }));
}

export function setStepIndex(stepIndex: number): void {
  createProjectDialog.setState({ stepIndex: Math.max(0, Math.min(CREATE_STEPS.length - 1, stepIndex)) });
}

export function isStepComplete(step: CreateStepId, draft: ProjectDraft): boolean {
  switch (step) {
    case "details":
      return draft.albumName.trim() !== "" && draft.folderPath.trim() !== "";
    case "import":
      return draft.folderPath.trim() !== "";
    case "photography":
      return draft.photographyTypeId !== null;
  }
}

export class CreateProjectError extends Error {}

// Creates the album and opens it in its import view. Resolves false when
// nothing was attempted (no type chosen); throws a CreateProjectError with the
// text to show when the attempt failed.
export async function createProject(draft: ProjectDraft): Promise<boolean> {
  const typeId = draft.photographyTypeId;
  if (typeId === null) return false;
  const name = draft.albumName.trim();
  const folder = draft.folderPath.trim();
  if (!folder) throw new CreateProjectError(strings.projects.createFailed);
  if (!isNativeShellAvailable()) {
    console.error("Creating a project needs the Lumvane desktop app.");
    throw new CreateProjectError(strings.projects.createFailed);
  }
  try {
    const created = await api.createAlbum({
      name,
      rootPath: folder,
      photographyType: typeId,
      includeSubfolders: Boolean(draft.options.includeSubfolders),
      generatePreviews: Boolean(draft.options.generatePreviews),
    });
    const albumId = String(created.albumId);
    upsertAlbum(mapAlbum(await api.getAlbum(created.albumId)));
    setAlbumPhotos(albumId, []);
    applyImportProgress({
      albumId,
      jobId: created.jobId,
      discovered: 0,
      processed: 0,
      valid: 0,
      invalid: 0,
      phase: "scanning",
    });
    // A small folder can finish importing before the album opens; its
    // completion then finds no open album, so open it where it would have gone.
    const ended = libraryStore.getState().importProgressByAlbumId[albumId]?.status === "completed";
    openAlbum(albumId, ended ? "cull" : "import");
    setActivePage("album");
    return true;
  } catch (error) {
    console.error("create project failed", error);
    throw new CreateProjectError(errorMessageOf(error) || strings.projects.createFailedFallback);
  }
}

// The failure's own message; "" when it carries none.
function errorMessageOf(error: unknown): string {
  if (typeof error === "string" || error instanceof Error) return errorText(error);
  const message = typeof error === "object" && error !== null ? (error as { message?: unknown }).message : undefined;
  return typeof message === "string" ? message : "";
}
