import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell, routeCommands, type FakeShell } from "../../test/fakeShell";
import { libraryStore, resetLibraryStoreForTests } from "../libraryStore";
import { FIT_EVENT_WAIT_MS, FIT_REASKS, LoupePreviewTiers } from "./loupePreviewTiers";
import { wasPrefetched } from "./prefetchImage";

const url = (path: string) => "asset://localhost/" + encodeURIComponent(path);

let shell: FakeShell;
let answers: Record<string, (request: { filePath: string; tier: string }) => unknown>;
let tiers: LoupePreviewTiers;

const previewCalls = () =>
  shell.calls
    .filter((c) => c.command === "request_loupe_preview_cmd")
    .map((c) => {
      const { filePath, tier } = (c.args as { request: { filePath: string; tier: string } }).request;
      return `${tier}:${filePath}`;
    });

beforeEach(() => {
  vi.useFakeTimers();
  resetLibraryStoreForTests();
  answers = {};
  shell = installFakeShell(
    routeCommands({
      request_loupe_preview_cmd: ({ request }) => answers[request.tier](request),
    }),
  );
  tiers = new LoupePreviewTiers();
  tiers.setAlbum("3");
});

afterEach(() => {
  tiers.dispose();
  removeFakeShell();
  vi.useRealTimers();
});

describe("LoupePreviewTiers", () => {
  it("stores a cached answer in its tier's map and asks no more for it", async () => {
    answers.fit = ({ filePath }) => ({ tier: "fit", previewPath: `/cache/fit${filePath}`, cached: true });
    answers.oneToOne = ({ filePath }) => ({ tier: "oneToOne", previewPath: `/cache/full${filePath}`, cached: true });
    tiers.requestTiers("/a.jpg", ["fit", "oneToOne"]);
    await vi.advanceTimersByTimeAsync(0);
    const s = libraryStore.getState();
    expect(s.fitUrlsByPath["/a.jpg"]).toBe(url("/cache/fit/a.jpg"));
    expect(s.oneToOneUrlsByPath["/a.jpg"]).toBe(url("/cache/full/a.jpg"));
    tiers.requestTiers("/a.jpg", ["fit", "oneToOne"]);
    expect(previewCalls()).toEqual(["fit:/a.jpg", "oneToOne:/a.jpg"]);
    // The numeric album id goes to the back-end.
    expect((shell.calls[0].args as { request: { albumId: unknown } }).request.albumId).toBe(3);
  });

  it("waits for the event after a fit answer without a path, without asking again", async () => {
    answers.fit = () => ({ tier: "fit", previewPath: null, cached: false });
    tiers.requestTiers("/a.jpg", ["fit"]);
    await vi.advanceTimersByTimeAsync(0);
    tiers.requestTiers("/a.jpg", ["fit"]);
    await vi.advanceTimersByTimeAsync(FIT_EVENT_WAIT_MS - 1);
    expect(previewCalls()).toEqual(["fit:/a.jpg"]);

    // Another album's event is not ours; album ids compare as text.
    tiers.handleReady({ albumId: 4, filePath: "/a.jpg", previewPath: "/cache/x.jpg", tier: "fit" });
    expect(libraryStore.getState().fitUrlsByPath["/a.jpg"]).toBeUndefined();
    tiers.handleReady({ albumId: 3, filePath: "/a.jpg", previewPath: "/cache/a.jpg", tier: "fit" });
    // Another file of the import, announced without being asked for.
    tiers.handleReady({ albumId: "3", filePath: "/b.jpg", previewPath: "/cache/b.jpg", tier: "fit" });
    await vi.advanceTimersByTimeAsync(16);
    expect(libraryStore.getState().fitUrlsByPath["/a.jpg"]).toBe(url("/cache/a.jpg"));
    expect(libraryStore.getState().fitUrlsByPath["/b.jpg"]).toBe(url("/cache/b.jpg"));
    expect(wasPrefetched(url("/cache/a.jpg"))).toBe(true);
    expect(wasPrefetched(url("/cache/b.jpg"))).toBe(false);
    await vi.advanceTimersByTimeAsync(FIT_EVENT_WAIT_MS * 4);
    expect(previewCalls()).toEqual(["fit:/a.jpg"]);
  });

  it("asks again when the fit event does not come, a bounded number of times", async () => {
    answers.fit = () => ({ tier: "fit", previewPath: null, cached: false });
    tiers.requestTiers("/a.jpg", ["fit"]);
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(FIT_EVENT_WAIT_MS);
    expect(previewCalls()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(FIT_EVENT_WAIT_MS * (FIT_REASKS + 3));
    expect(previewCalls()).toHaveLength(1 + FIT_REASKS);
    // Given up: the key is free, so the next need asks afresh.
    tiers.requestTiers("/a.jpg", ["fit"]);
    expect(previewCalls()).toHaveLength(2 + FIT_REASKS);
  });

  it("a re-ask that finds the file ready ends the wait", async () => {
    let ready = false;
    answers.fit = () => ({ tier: "fit", previewPath: ready ? "/cache/a.jpg" : null, cached: ready });
    tiers.requestTiers("/a.jpg", ["fit"]);
    await vi.advanceTimersByTimeAsync(0);
    ready = true;
    await vi.advanceTimersByTimeAsync(FIT_EVENT_WAIT_MS);
    expect(libraryStore.getState().fitUrlsByPath["/a.jpg"]).toBe(url("/cache/a.jpg"));
    await vi.advanceTimersByTimeAsync(FIT_EVENT_WAIT_MS * 4);
    expect(previewCalls()).toHaveLength(2);
  });

  it("frees the key after a one-to-one answer without a path or a failed call", async () => {
    answers.oneToOne = () => ({ tier: "oneToOne", previewPath: null, cached: false });
    answers.fit = () => {
      throw "decode failed";
    };
    tiers.requestTiers("/a.tif", ["oneToOne", "fit"]);
    await vi.advanceTimersByTimeAsync(0);
    tiers.requestTiers("/a.tif", ["oneToOne", "fit"]);
    expect(previewCalls()).toEqual(["oneToOne:/a.tif", "fit:/a.tif", "oneToOne:/a.tif", "fit:/a.tif"]);
  });

  it("forgets what is in flight when the album changes and drops the old album's answers", async () => {
    let release!: (v: unknown) => void;
    answers.fit = () => new Promise((done) => (release = done));
    tiers.requestTiers("/a.jpg", ["fit"]);
    tiers.setAlbum("8");
    release({ tier: "fit", previewPath: "/cache/a.jpg", cached: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(libraryStore.getState().fitUrlsByPath["/a.jpg"]).toBeUndefined();
    tiers.requestTiers("/a.jpg", ["fit"]);
    expect(previewCalls()).toEqual(["fit:/a.jpg", "fit:/a.jpg"]);
  });

  it("asks nothing without a numeric album or a file", () => {
    tiers.setAlbum("draft");
    tiers.requestTiers("/a.jpg", ["fit"]);
    tiers.setAlbum("3");
    tiers.requestTiers("", ["fit"]);
    expect(previewCalls()).toEqual([]);
  });
});
