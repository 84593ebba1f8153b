// The library: the user's albums (projects), each album's photos and the
// addresses of their preview images, the open album and its workspace view,
// and the import progress of each album. Operations replace the maps they
// change and leave the state untouched when nothing changes.
import * as api from "../api/library";
import { isNativeShellAvailable, toAssetUrl } from "../api/nativeClient";
import { createStore } from "../kit/store";
import {
  badgesFor,
  defaultViewFor,
  lacksMetadata,
  mapAlbum,
  mapPhoto,
  type AlbumImportProgress,
  type LibraryAlbum,
  type LibraryPhoto,
  type WorkspaceView,
} from "./libraryRecords";

export type UrlMap = Readonly<Record<string, string>>;

export interface LibraryState {
  albums: LibraryAlbum[];
  photosByAlbumId: Readonly<Record<string, LibraryPhoto[]>>;
  thumbUrlsByPath: UrlMap;
  fitUrlsByPath: UrlMap;
  oneToOneUrlsByPath: UrlMap;
  cropViewPathByFile: UrlMap;
  cropViewUrlByFile: UrlMap;
  activeAlbumId: string | null;
  activeView: WorkspaceView;
  importProgressByAlbumId: Readonly<Record<string, AlbumImportProgress>>;
  isLoadingAlbums: boolean;
}

export function initialLibraryState(): LibraryState {
  return {
    albums: [],
    photosByAlbumId: {},
    thumbUrlsByPath: {},
    fitUrlsByPath: {},
    oneToOneUrlsByPath: {},
    cropViewPathByFile: {},
    cropViewUrlByFile: {},
    activeAlbumId: null,
    activeView: "import",
    importProgressByAlbumId: {},
    isLoadingAlbums: false,
  };
}

export const libraryStore = createStore<LibraryState>(initialLibraryState());

// Albums whose metadata has been backfilled in this run of the front-end.
const backfilledAlbums = new Set<string>();
// The newest photo-list request of each album: an older answer that comes
// back later is dropped instead of overwriting a newer one.
const photoRequestSeq = new Map<string, number>();

export function resetLibraryStoreForTests(): void {
  libraryStore.update(() => initialLibraryState());
  backfilledAlbums.clear();
  photoRequestSeq.clear();
}

// Selectors.
export const selectAlbums = (s: LibraryState) => s.albums;
export const selectIsLoadingAlbums = (s: LibraryState) => s.isLoadingAlbums;
export const selectActiveAlbumId = (s: LibraryState) => s.activeAlbumId;
export const selectActiveView = (s: LibraryState) => s.activeView;
export const selectProjectOpen = (s: LibraryState) => s.activeAlbumId !== null;
export const selectThumbUrls = (s: LibraryState) => s.thumbUrlsByPath;
export const selectActiveAlbum = (s: LibraryState) => s.albums.find((a) => a.id === s.activeAlbumId) ?? null;
const NO_PHOTOS: LibraryPhoto[] = [];
export const selectAlbumPhotos = (albumId: string | null) => (s: LibraryState) =>
  (albumId !== null && s.photosByAlbumId[albumId]) || NO_PHOTOS;
export const selectImportProgress = (albumId: string | null) => (s: LibraryState) =>
  albumId === null ? undefined : s.importProgressByAlbumId[albumId];

function numericId(id: string): number | null {
  const n = Number(id);
  return id.trim() !== "" && Number.isFinite(n) ? n : null;
}

function withoutKeys<T>(map: Readonly<Record<string, T>>, keys: Iterable<string>): Record<string, T> {
  const next = { ...map };
  for (const key of keys) delete next[key];
  return next;
}

// Merges the non-empty entries that differ; the same map when none does.
function mergeUrls(map: UrlMap, entries: Record<string, string>): UrlMap {
  let next: Record<string, string> | null = null;
  for (const [path, url] of Object.entries(entries)) {
    if (!path || !url || map[path] === url) continue;
    next ??= { ...map };
    next[path] = url;
  }
  return next ?? map;
}

function replaceAlbum(albums: LibraryAlbum[], id: string, change: (a: LibraryAlbum) => LibraryAlbum): LibraryAlbum[] {
  const index = albums.findIndex((a) => a.id === id);
  if (index < 0) return albums;
  const changed = change(albums[index]);
  if (changed === albums[index]) return albums;
  const next = [...albums];
  next[index] = changed;
  return next;
}

export async function refreshAlbums(): Promise<void> {
  if (!isNativeShellAvailable()) {
    libraryStore.setState({ albums: [], isLoadingAlbums: false });
    return;
  }
  libraryStore.setState({ isLoadingAlbums: true });
  try {
    const albums = (await api.listAlbums()).map(mapAlbum);
    libraryStore.setState({ albums, isLoadingAlbums: false });
  } catch (error) {
    console.error("list_albums failed", error);
    libraryStore.setState({ isLoadingAlbums: false });
  }
}

export function upsertAlbum(album: LibraryAlbum): void {
  libraryStore.update((s) => {
    const index = s.albums.findIndex((a) => a.id === album.id);
    const albums = index < 0 ? [album, ...s.albums] : s.albums.map((a, i) => (i === index ? album : a));
    return { ...s, albums };
  });
}

export function setAlbumPhotos(albumId: string, photos: LibraryPhoto[]): void {
  libraryStore.update((s) =>
    s.photosByAlbumId[albumId] === photos ? s : { ...s, photosByAlbumId: { ...s.photosByAlbumId, [albumId]: photos } },
  );
}

export function setCropView(filePath: string, view: { path: string; url: string } | null): void {
  if (!filePath) return;
  libraryStore.update((s) => {
    if (view === null) {
      if (!(filePath in s.cropViewPathByFile) && !(filePath in s.cropViewUrlByFile)) return s;
      return {
        ...s,
        cropViewPathByFile: withoutKeys(s.cropViewPathByFile, [filePath]),
        cropViewUrlByFile: withoutKeys(s.cropViewUrlByFile, [filePath]),
      };
    }
    if (s.cropViewPathByFile[filePath] === view.path && s.cropViewUrlByFile[filePath] === view.url) return s;
    return {
      ...s,
      cropViewPathByFile: { ...s.cropViewPathByFile, [filePath]: view.path },
      cropViewUrlByFile: { ...s.cropViewUrlByFile, [filePath]: view.url },
    };
  });
}

function urlSetter(key: "thumbUrlsByPath" | "fitUrlsByPath" | "oneToOneUrlsByPath") {
  return (entries: Record<string, string>) =>
    libraryStore.update((s) => {
      const merged = mergeUrls(s[key], entries);
      return merged === s[key] ? s : { ...s, [key]: merged };
    });
}
export const setThumbUrls = urlSetter("thumbUrlsByPath");
export const setFitUrls = urlSetter("fitUrlsByPath");
export const setOneToOneUrls = urlSetter("oneToOneUrlsByPath");

export function clearThumbUrls(paths: string[]): void {
  libraryStore.update((s) =>
    paths.some((p) => p in s.thumbUrlsByPath) ? { ...s, thumbUrlsByPath: withoutKeys(s.thumbUrlsByPath, paths) } : s,
  );
}

// Reloads one album's photos and the addresses of their thumbnails and crop views.
export async function refreshAlbumPhotos(albumId: string): Promise<void> {
  const id = numericId(albumId);
  if (!isNativeShellAvailable() || id === null) return;
  const seq = (photoRequestSeq.get(albumId) ?? 0) + 1;
  photoRequestSeq.set(albumId, seq);
  const superseded = () => photoRequestSeq.get(albumId) !== seq;
  let dtos: api.PhotoDto[];
  try {
    dtos = await api.listPhotos(id);
    if (superseded()) return;
    if (!backfilledAlbums.has(albumId) && dtos.length > 0 && dtos.some(lacksMetadata)) {
      backfilledAlbums.add(albumId);
      try {
        await api.backfillAlbumPhotoMetadata(id);
        const relisted = await api.listPhotos(id);
        if (superseded()) return;
        dtos = relisted;
      } catch (error) {
        console.error("backfill_album_photo_metadata failed", error);
      }
    }
  } catch (error) {
    console.error("list_photos failed", error);
    return;
  }
  if (superseded()) return;
  applyPhotoList(albumId, dtos.map(mapPhoto));
}

function applyPhotoList(albumId: string, photos: LibraryPhoto[]): void {
  libraryStore.update((s) => {
    const newThumbs: Record<string, string> = {};
    const droppedCropViews: string[] = [];
    const cropPaths: Record<string, string> = {};
    const cropUrls: Record<string, string> = {};
    for (const photo of photos) {
      const file = photo.filePath;
      if (!file) continue;
      if (photo.cropViewPath) {
        const url = toAssetUrl(photo.cropViewPath);
        if (url) {
          newThumbs[file] = url;
          cropUrls[file] = url;
        }
        cropPaths[file] = photo.cropViewPath;
      } else if (file in s.cropViewPathByFile || file in s.cropViewUrlByFile) {
        droppedCropViews.push(file);
      }
      if (photo.previewPath && !(file in newThumbs) && !s.thumbUrlsByPath[file]) {
        const url = toAssetUrl(photo.previewPath);
        if (url) newThumbs[file] = url;
      }
    }
    const touchesCrops = droppedCropViews.length > 0 || Object.keys(cropPaths).length > 0;
    return {
      ...s,
      photosByAlbumId: { ...s.photosByAlbumId, [albumId]: photos },
      cropViewPathByFile: touchesCrops
        ? { ...withoutKeys(s.cropViewPathByFile, droppedCropViews), ...cropPaths }
        : s.cropViewPathByFile,
      cropViewUrlByFile: touchesCrops
        ? { ...withoutKeys(s.cropViewUrlByFile, droppedCropViews), ...cropUrls }
        : s.cropViewUrlByFile,
      thumbUrlsByPath: mergeUrls(s.thumbUrlsByPath, newThumbs),
      albums: replaceAlbum(s.albums, albumId, (a) => (a.photoCount === photos.length ? a : { ...a, photoCount: photos.length })),
    };
  });
}

// Deletes albums in the back-end, then from the store. A refusal is logged
// and rethrown, and the store keeps every album.
export async function deleteAlbums(albumIds: string[]): Promise<void> {
  if (albumIds.length === 0) return;
  const numeric = albumIds.map(numericId).filter((n): n is number => n !== null);
  if (isNativeShellAvailable() && numeric.length > 0) {
    try {
      await api.deleteAlbums(numeric);
    } catch (error) {
      console.error("delete_albums failed", error);
      throw error;
    }
  }
  const gone = new Set(albumIds);
  libraryStore.update((s) => ({
    ...s,
    albums: s.albums.filter((a) => !gone.has(a.id)),
    photosByAlbumId: withoutKeys(s.photosByAlbumId, gone),
    importProgressByAlbumId: withoutKeys(s.importProgressByAlbumId, gone),
    activeAlbumId: s.activeAlbumId !== null && gone.has(s.activeAlbumId) ? null : s.activeAlbumId,
  }));
}

// Opens a listed album in the given view (else the album's default view) and
// starts loading its photos and any running import; an unknown id does nothing.
export function openAlbum(albumId: string, view?: WorkspaceView): void {
  const album = libraryStore.getState().albums.find((a) => a.id === albumId);
  if (!album) return;
  libraryStore.setState({ activeAlbumId: albumId, activeView: view ?? defaultViewFor(album) });
  void refreshAlbumPhotos(albumId);
  void hydrateImportJob(albumId);
}

export function closeAlbum(): void {
  libraryStore.setState({ activeAlbumId: null, activeView: "import" });
}

export function setWorkspaceView(view: WorkspaceView): void {
  libraryStore.update((s) => (s.activeView === view ? s : { ...s, activeView: view }));
}

// An import that has ended stays ended: the back-end's progress reporter may
// send one last event after "import-complete" or "import-error".
function importEnded(s: LibraryState, albumId: string): boolean {
  const status = s.importProgressByAlbumId[albumId]?.status;
  return status === "completed" || status === "error";
}

function setProgress(s: LibraryState, progress: AlbumImportProgress): LibraryState {
  return { ...s, importProgressByAlbumId: { ...s.importProgressByAlbumId, [progress.albumId]: progress } };
}

export function applyImportProgress(payload: api.ImportProgressPayload): void {
  const albumId = String(payload.albumId);
  libraryStore.update((s) => {
    if (importEnded(s, albumId)) return s;
    const next = setProgress(s, {
      albumId,
      jobId: payload.jobId,
      discovered: payload.discovered,
      processed: payload.processed,
      valid: payload.valid,
      invalid: payload.invalid,
      phase: payload.phase,
      status: "running",
    });
    next.albums = replaceAlbum(s.albums, albumId, (a) => ({
      ...a,
      catalogStatus: "importing",
      badges: badgesFor("importing"),
      photoCount: Math.max(a.photoCount, payload.valid + payload.invalid),
    }));
    return next;
  });
}

function zeroProgress(albumId: string, phase: string): AlbumImportProgress {
  return { albumId, jobId: 0, discovered: 0, processed: 0, valid: 0, invalid: 0, phase, status: "running" };
}

export async function completeImport(albumId: string): Promise<void> {
  libraryStore.update((s) => {
    const known = s.importProgressByAlbumId[albumId] ?? zeroProgress(albumId, "done");
    const next = setProgress(s, { ...known, status: "completed", phase: "done" });
    if (s.activeAlbumId === albumId) next.activeView = "cull";
    return next;
  });
  const id = numericId(albumId);
  if (isNativeShellAvailable() && id !== null) {
    try {
      upsertAlbum(mapAlbum(await api.getAlbum(id)));
    } catch (error) {
      console.error("get_album failed", error);
    }
  }
  await refreshAlbumPhotos(albumId);
}

export function failImport(albumId: string, message: string): void {
  libraryStore.update((s) => {
    const known = s.importProgressByAlbumId[albumId] ?? zeroProgress(albumId, "error");
    const next = setProgress(s, { ...known, status: "error", errorMessage: message });
    next.albums = replaceAlbum(s.albums, albumId, (a) => ({ ...a, catalogStatus: "error", badges: badgesFor("error") }));
    return next;
  });
}

// Picks up an import that is still running when an album opens. An import
// this run has already seen end is not revived by a slower answer.
export async function hydrateImportJob(albumId: string): Promise<void> {
  const id = numericId(albumId);
  if (!isNativeShellAvailable() || id === null) return;
  let job: api.ImportJob | null;
  try {
    job = await api.getLatestImportJob(id);
  } catch (error) {
    console.error("get_latest_import_job failed", error);
    return;
  }
  if (!job || (job.status !== "running" && job.status !== "pending")) return;
  const running = job;
  libraryStore.update((s) =>
    importEnded(s, albumId)
      ? s
      : setProgress(s, {
          albumId,
          jobId: running.id,
          discovered: running.totalDiscovered,
          processed: running.processed,
          valid: running.validCount,
          invalid: running.invalidCount,
          phase: running.phase ?? "scanning",
          status: "running",
        }),
  );
}
