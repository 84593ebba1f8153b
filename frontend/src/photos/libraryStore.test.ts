import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AlbumDto, PhotoDto } from "../api/library";
import { installFakeShell, removeFakeShell, routeCommands } from "../test/fakeShell";
import { defaultViewFor, formatCreatedAt, mapAlbum } from "./libraryRecords";
import {
  applyImportProgress,
  completeImport,
  deleteAlbums,
  failImport,
  hydrateImportJob,
  libraryStore,
  openAlbum,
  refreshAlbumPhotos,
  resetLibraryStoreForTests,
  setThumbUrls,
  upsertAlbum,
} from "./libraryStore";

const albumDto = (id: number, status: string, extra: Partial<AlbumDto> = {}): AlbumDto => ({
  id,
  name: `Album ${id}`,
  rootPath: `/shoots/${id}`,
  photographyType: "weddings",
  status,
  photoCount: 0,
  createdAt: "2024-03-05 23:30:00",
  coverPath: null,
  ...extra,
});

const photoDto = (id: number, extra: Partial<PhotoDto> = {}): PhotoDto => ({
  id,
  filePath: `/shoots/1/IMG_${id}.jpg`,
  fileName: `IMG_${id}.jpg`,
  status: "indexed",
  cameraMake: "Canon",
  width: 6000,
  ...extra,
});

const progress = (albumId: number, processed: number, phase = "metadata") => ({
  albumId,
  jobId: 9,
  discovered: 12,
  processed,
  valid: processed,
  invalid: 0,
  phase,
});

// Resolves later, in the order the test chooses.
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  resetLibraryStoreForTests();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

describe("album records", () => {
  const zones = ["UTC", "America/Los_Angeles", "Pacific/Kiritimati", "Asia/Kolkata"];
  const saved = process.env.TZ;
  afterEach(() => {
    process.env.TZ = saved;
  });

  it("labels the catalogue's date by its own date part in every time zone", () => {
    for (const zone of zones) {
      process.env.TZ = zone;
      expect([zone, formatCreatedAt("2024-03-05 23:30:00"), formatCreatedAt("2024-03-05")]).toEqual([zone, "Mar 5", "Mar 5"]);
    }
    expect(formatCreatedAt("yesterday")).toBe("yesterday");
  });

  it("maps the catalogue status to the display status, badges and opening view", () => {
    const cases: Array<[string, string, string, string]> = [
      ["importing", "unculled", "Importing", "import"],
      ["error", "unculled", "Import error", "cull"],
      ["ready", "unculled", "Unculled", "cull"],
      ["culled", "culled", "Culled", "cull"],
      ["exported", "exported", "Exported", "ai-edit"],
      ["archived", "unculled", "archived", "cull"],
    ];
    for (const [catalog, display, badge, view] of cases) {
      const album = mapAlbum(albumDto(1, catalog));
      expect([catalog, album.status, album.badges[0].label, defaultViewFor(album)]).toEqual([catalog, display, badge, view]);
    }
    expect(mapAlbum(albumDto(1, "ready", { photographyType: "weddings" })).typeId).toBe("weddings");
    expect(mapAlbum(albumDto(1, "ready", { photographyType: "macro" })).typeId).toBe("other");
  });
});

describe("import progress", () => {
  beforeEach(() => {
    upsertAlbum(mapAlbum(albumDto(1, "importing")));
    upsertAlbum(mapAlbum(albumDto(2, "ready", { photoCount: 3 })));
  });

  it("ignores a late progress event after the import completed or failed", async () => {
    installFakeShell(routeCommands({ get_album: ({ albumId }) => albumDto(albumId, "ready"), list_photos: () => [] }));
    const ends: Array<[string, (albumId: string) => unknown]> = [
      ["completed", (id) => completeImport(id)],
      ["error", (id) => failImport(id, "Root path not found: /gone")],
    ];
    for (const [status, end] of ends) {
      resetLibraryStoreForTests();
      upsertAlbum(mapAlbum(albumDto(1, "importing")));
      applyImportProgress(progress(1, 4));
      await end("1");
      await flush();
      const settled = libraryStore.getState();
      applyImportProgress(progress(1, 12, "done"));
      expect([status, libraryStore.getState()]).toEqual([status, settled]);
      expect(libraryStore.getState()).toBe(settled);
      expect(settled.importProgressByAlbumId["1"].status).toBe(status);
      expect(settled.albums[0].badges[0].label).toBe(status === "error" ? "Import error" : "Unculled");
    }
  });

  it("marks a listed album importing and raises its count to the files seen", () => {
    applyImportProgress(progress(2, 1));
    expect(libraryStore.getState().albums.find((a) => a.id === "2")).toMatchObject({
      catalogStatus: "importing",
      badges: [{ label: "Importing", variant: "culling" }],
      photoCount: 3,
    });
    applyImportProgress(progress(2, 5));
    expect(libraryStore.getState().albums.find((a) => a.id === "2")?.photoCount).toBe(5);
  });

  it("switches the open album to the culling view when its import completes, and no other", async () => {
    installFakeShell(routeCommands({ get_album: ({ albumId }) => albumDto(albumId, "ready"), list_photos: () => [], get_latest_import_job: () => null }));
    openAlbum("1", "import");
    await completeImport("2");
    expect(libraryStore.getState().activeView).toBe("import");
    await completeImport("1");
    expect(libraryStore.getState()).toMatchObject({ activeAlbumId: "1", activeView: "cull" });
    expect(libraryStore.getState().importProgressByAlbumId["1"]).toMatchObject({ status: "completed", phase: "done", jobId: 0 });
    expect(libraryStore.getState().albums.find((a) => a.id === "1")?.catalogStatus).toBe("ready");
  });

  it("hydrates a running import, but never revives one this run saw end", async () => {
    const job = { id: 9, status: "running", totalDiscovered: 12, processed: 3, validCount: 3, invalidCount: 0, phase: null };
    const answer = deferred<typeof job>();
    installFakeShell(routeCommands({ get_latest_import_job: () => answer.promise }));
    const hydrating = hydrateImportJob("1");
    failImport("1", "Root path not found: /gone");
    answer.resolve(job);
    await hydrating;
    expect(libraryStore.getState().importProgressByAlbumId["1"].status).toBe("error");

    await hydrateImportJob("2");
    expect(libraryStore.getState().importProgressByAlbumId["2"]).toMatchObject({ status: "running", phase: "scanning", discovered: 12 });
  });
});

describe("photo lists", () => {
  beforeEach(() => upsertAlbum(mapAlbum(albumDto(1, "ready", { photoCount: 99 }))));

  it("backfills metadata once per album per run, and lists again after it", async () => {
    const shell = installFakeShell(
      routeCommands({
        list_photos: () => [photoDto(1), photoDto(2, { cameraMake: null, width: 0 })],
        backfill_album_photo_metadata: () => ({ updated: 1, scanned: 2 }),
      }),
    );
    await refreshAlbumPhotos("1");
    await refreshAlbumPhotos("1");
    expect(shell.calls.map((c) => c.command)).toEqual(["list_photos", "backfill_album_photo_metadata", "list_photos", "list_photos"]);
    expect(shell.calls[0].args).toEqual({ request: { albumId: 1, limit: 100000 } });
    expect(libraryStore.getState().albums[0].photoCount).toBe(2);
  });

  it("shows a crop view as the thumbnail over a known one, and keeps a known thumbnail otherwise", async () => {
    const file = (id: number) => `/shoots/1/IMG_${id}.jpg`;
    let photos = [photoDto(1, { previewPath: "/previews/1.jpg" }), photoDto(2, { previewPath: "/previews/2.jpg", cropViewPath: "/previews/2_view.jpg" })];
    installFakeShell(routeCommands({ list_photos: () => photos }));
    setThumbUrls({ [file(1)]: "known-1", [file(2)]: "known-2" });
    await refreshAlbumPhotos("1");
    let s = libraryStore.getState();
    expect(s.thumbUrlsByPath[file(1)]).toBe("known-1");
    expect(s.thumbUrlsByPath[file(2)]).toBe("asset://localhost/" + encodeURIComponent("/previews/2_view.jpg"));
    expect(s.cropViewPathByFile).toEqual({ [file(2)]: "/previews/2_view.jpg" });

    // The edit lost its crop view: the entries go.
    photos = [photos[0], { ...photos[1], cropViewPath: undefined }];
    await refreshAlbumPhotos("1");
    s = libraryStore.getState();
    expect([s.cropViewPathByFile, s.cropViewUrlByFile]).toEqual([{}, {}]);
  });

  it("keeps the newest answer when an older one comes back later", async () => {
    const answers = [deferred<PhotoDto[]>(), deferred<PhotoDto[]>()];
    let call = 0;
    installFakeShell(routeCommands({ list_photos: () => answers[call++].promise }));
    const older = refreshAlbumPhotos("1");
    const newer = refreshAlbumPhotos("1");
    answers[1].resolve([photoDto(1), photoDto(2), photoDto(3)]);
    await newer;
    answers[0].resolve([photoDto(1)]);
    await older;
    expect(libraryStore.getState().photosByAlbumId["1"].map((p) => p.id)).toEqual(["1", "2", "3"]);
  });

  it("leaves the state as it was when a reload changes nothing", async () => {
    installFakeShell(routeCommands({ list_photos: () => Promise.reject("sqlite: disk I/O error") }));
    const before = libraryStore.getState();
    await refreshAlbumPhotos("1");
    setThumbUrls({});
    setThumbUrls({ "": "x" });
    expect(libraryStore.getState()).toBe(before);
    expect(console.error).toHaveBeenCalledWith("list_photos failed", "sqlite: disk I/O error");
  });
});

describe("deleting albums", () => {
  beforeEach(() => {
    upsertAlbum(mapAlbum(albumDto(1, "ready")));
    upsertAlbum(mapAlbum(albumDto(2, "ready")));
  });

  it("clears the open album when it is deleted", async () => {
    const shell = installFakeShell(routeCommands({ delete_albums: () => null, list_photos: () => [], get_latest_import_job: () => null }));
    openAlbum("1");
    applyImportProgress(progress(1, 2));
    await deleteAlbums(["1"]);
    const s = libraryStore.getState();
    expect([s.activeAlbumId, s.albums.map((a) => a.id), s.photosByAlbumId["1"], s.importProgressByAlbumId["1"]]).toEqual([
      null,
      ["2"],
      undefined,
      undefined,
    ]);
    expect(shell.calls.find((c) => c.command === "delete_albums")?.args).toEqual({ albumIds: [1] });
  });

  it("keeps every album when the back-end refuses", async () => {
    installFakeShell(routeCommands({ delete_albums: () => Promise.reject("database lock poisoned") }));
    const before = libraryStore.getState();
    await expect(deleteAlbums(["1", "2"])).rejects.toBe("database lock poisoned");
    expect(libraryStore.getState()).toBe(before);
    expect(console.error).toHaveBeenCalledWith("delete_albums failed", "database lock poisoned");
  });
});
