import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell, routeCommands } from "../test/fakeShell";
import { createReloadThrottle, useImportEventBridge } from "./importEventBridge";
import { mapAlbum } from "../photos/libraryRecords";
import { libraryStore, resetLibraryStoreForTests, upsertAlbum } from "../photos/libraryStore";

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => resetLibraryStoreForTests());
afterEach(() => removeFakeShell());

describe("import event bridge", () => {
  it("throttles photo reloads with one clock for all albums: 150 ms while scanning, 750 ms after", () => {
    let now = 1000;
    const mayReload = createReloadThrottle(() => now);
    const steps: Array<[number, string, boolean]> = [
      [0, "scanning", true],
      [100, "scanning", false],
      [160, "scanning", true],
      [500, "metadata", false],
      [920, "metadata", true],
      [1000, "scanning", false],
    ];
    for (const [t, phase, want] of steps) {
      now = 1000 + t;
      expect([t, phase, mayReload(phase)]).toEqual([t, phase, want]);
    }
  });

  it("applies progress, completion and errors, and stops listening when unmounted", async () => {
    upsertAlbum(mapAlbum({ id: 4, name: "Ana", rootPath: "/a", photographyType: "other", status: "importing", photoCount: 0, createdAt: "2024-03-05 10:00:00", coverPath: null }));
    const shell = installFakeShell(
      routeCommands({
        "plugin:event|listen": () => 1,
        "plugin:event|unlisten": () => null,
        list_photos: () => [1, 2].map((id) => ({ id, filePath: `/a/${id}.jpg`, fileName: `${id}.jpg`, status: "indexed", cameraMake: "Nikon" })),
        get_album: ({ albumId }) => ({ id: albumId, name: "Ana", rootPath: "/a", photographyType: "other", status: "ready", photoCount: 12, createdAt: "2024-03-05 10:00:00", coverPath: null }),
      }),
    );
    const { unmount } = renderHook(() => useImportEventBridge());
    await flush();
    shell.emit("import-progress", { albumId: 4, jobId: 2, discovered: 12, processed: 3, valid: 3, invalid: 0, phase: "metadata" });
    expect(libraryStore.getState().importProgressByAlbumId["4"]).toMatchObject({ status: "running", processed: 3 });
    shell.emit("import-complete", { albumId: 4, jobId: 2, discovered: 12, processed: 12, valid: 12, invalid: 0 });
    await flush();
    expect(libraryStore.getState().albums[0]).toMatchObject({ catalogStatus: "ready", photoCount: 2 });
    shell.emit("import-error", { albumId: 5, jobId: 3, message: "Root path not found: /b" });
    expect(libraryStore.getState().importProgressByAlbumId["5"]).toMatchObject({ status: "error", errorMessage: "Root path not found: /b" });

    unmount();
    const before = libraryStore.getState();
    shell.emit("import-error", { albumId: 4, jobId: 2, message: "late" });
    expect(libraryStore.getState()).toBe(before);
  });
});
