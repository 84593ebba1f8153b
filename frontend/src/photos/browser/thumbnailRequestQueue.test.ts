import { describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell, routeCommands } from "../../test/fakeShell";
import { libraryStore, setCropView, setThumbUrls } from "../libraryStore";
import { ThumbnailRequestQueue } from "./thumbnailRequestQueue";
import { useThumbnailTestShell } from "../../test/thumbnailTestShell";

const testShell = useThumbnailTestShell();
const sent = () => testShell().requests();
const asset = (path: string) => "asset://localhost/" + encodeURIComponent(path);

async function openQueue(albumId: string | null = "7") {
  const queue = new ThumbnailRequestQueue(albumId);
  await vi.advanceTimersByTimeAsync(0); // the event subscription settles
  return queue;
}

describe("thumbnail requests", () => {
  it("gathers paths for 80 ms after the last call and sends them once, in order, without known or empty ones", async () => {
    setThumbUrls({ "/s/known.jpg": "asset://known" });
    const queue = await openQueue();
    queue.queuePaths(["/s/b.jpg", "", "/s/known.jpg", "/s/a.jpg"]);
    await vi.advanceTimersByTimeAsync(60);
    queue.queuePaths(["/s/c.jpg", "/s/b.jpg"]);
    await vi.advanceTimersByTimeAsync(60);
    expect(sent()).toEqual([]);
    await vi.advanceTimersByTimeAsync(20);
    expect(sent()).toEqual([{ albumId: 7, paths: ["/s/b.jpg", "/s/a.jpg", "/s/c.jpg"] }]);
    queue.queuePaths(["/s/known.jpg"]);
    await vi.advanceTimersByTimeAsync(100);
    expect(sent()).toHaveLength(1);
  });

  it("asks for nothing without an album or outside the shell, and drops what is pending when disposed", async () => {
    (await openQueue(null)).queuePaths(["/s/a.jpg"]);
    const disposed = await openQueue();
    disposed.queuePaths(["/s/a.jpg"]);
    disposed.dispose();
    removeFakeShell();
    new ThumbnailRequestQueue("7").queuePaths(["/s/b.jpg"]);
    await vi.advanceTimersByTimeAsync(200);
    expect(sent()).toEqual([]);
  });

  it("applies a burst of this album's announcements in one store update on the next frame", async () => {
    const queue = await openQueue();
    let updates = 0;
    libraryStore.subscribe(() => updates++);
    for (let i = 0; i < 50; i++) testShell().emit("thumbnail-generated", { albumId: 7, filePath: `/s/${i}.jpg`, previewPath: `/p/${i}.jpg` });
    testShell().emit("thumbnail-generated", { albumId: 8, filePath: "/other/x.jpg", previewPath: "/p/x.jpg" });
    expect(updates).toBe(0);
    await vi.advanceTimersByTimeAsync(20);
    expect(updates).toBe(1);
    const thumbs = libraryStore.getState().thumbUrlsByPath;
    expect(Object.keys(thumbs)).toHaveLength(50);
    expect(thumbs["/s/49.jpg"]).toBe(asset("/p/49.jpg"));
    queue.dispose();
    testShell().emit("thumbnail-generated", { albumId: 7, filePath: "/s/late.jpg", previewPath: "/p/late.jpg" });
    await vi.advanceTimersByTimeAsync(20);
    expect(libraryStore.getState().thumbUrlsByPath["/s/late.jpg"]).toBeUndefined();
    expect(testShell().calls.some((c) => c.command === "plugin:event|unlisten")).toBe(true);
  });

  it("keeps an edited photo's crop view as its thumbnail", async () => {
    await openQueue();
    setCropView("/s/edited.jpg", { path: "/crops/edited.jpg", url: "asset://crop" });
    setThumbUrls({ "/s/edited.jpg": "asset://crop" });
    testShell().emit("thumbnail-generated", { albumId: "7", filePath: "/s/edited.jpg", previewPath: "/p/edited.jpg" });
    await vi.advanceTimersByTimeAsync(20);
    expect(libraryStore.getState().thumbUrlsByPath["/s/edited.jpg"]).toBe("asset://crop");
  });

  it("drops an announcement still waiting for its frame when the album view goes", async () => {
    const queue = await openQueue();
    testShell().emit("thumbnail-generated", { albumId: 7, filePath: "/s/a.jpg", previewPath: "/p/a.jpg" });
    queue.dispose();
    await vi.advanceTimersByTimeAsync(20);
    expect(libraryStore.getState().thumbUrlsByPath).toEqual({});
  });

  it("retries a thumbnail that failed to load once per file", async () => {
    setThumbUrls({ "/s/a.jpg": asset("/p/a.jpg") });
    const queue = await openQueue();
    expect(queue.retryFailed("/s/a.jpg")).toBe(true);
    expect(libraryStore.getState().thumbUrlsByPath["/s/a.jpg"]).toBeUndefined();
    await vi.advanceTimersByTimeAsync(80);
    expect(sent()).toEqual([{ albumId: 7, paths: ["/s/a.jpg"] }]);
    expect(queue.retryFailed("/s/a.jpg")).toBe(false);
    expect(queue.retryFailed("/s/b.jpg")).toBe(true);
  });

  it("logs a failed request and asks for the same photos again with the next range", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let fail = true;
    const shell = installFakeShell(
      routeCommands({
        "plugin:event|listen": () => 1,
        update_thumbnail_queue: () => {
          if (fail) throw "sqlite: database is locked";
          return null;
        },
      }),
    );
    const queue = await openQueue();
    queue.queuePaths(["/s/a.jpg"]);
    await vi.advanceTimersByTimeAsync(80);
    expect(warn).toHaveBeenCalledWith("thumbnail request for 1 photo(s) failed: sqlite: database is locked");
    fail = false;
    queue.queuePaths(["/s/a.jpg"]);
    await vi.advanceTimersByTimeAsync(80);
    const asked = shell.calls.filter((c) => c.command === "update_thumbnail_queue").map((c) => c.args);
    expect(asked).toEqual([
      { request: { albumId: 7, paths: ["/s/a.jpg"] } },
      { request: { albumId: 7, paths: ["/s/a.jpg"] } },
    ]);
    warn.mockRestore();
  });
});
