import { describe, expect, it } from "vitest";
import { buildHeaders, metadataHeaders, normalizePath } from "./requestHeaders";

describe("request headers", () => {
  it("describe the picture, its place in the event and the uploader", () => {
    const headers = buildHeaders(
      [
        ["content-type", "image/jpeg"],
        ...metadataHeaders({
          item: { fileName: "Day 1/IMG 1.jpg", contentType: "image/jpeg", relativePath: "Day 1/IMG 1.jpg" },
          options: {
            eventId: 42,
            userId: 7,
            bucketKey: "events/42/7/raw/v2/f1/Day 1/IMG 1.jpg",
            collectionIds: [3, 9],
            contentFingerprint: "a".repeat(64),
            compression: true,
          },
          metadata: {
            width: 6000,
            height: 4000,
            sha1: null,
            clickTime: null,
            orientation: 1,
            contentType: "image/jpeg",
            fileSize: 10,
            fileName: "IMG 1.jpg",
            isImage: true,
            isVideo: false,
          },
          contentSize: 1234,
          token: "tok",
          isGallery: true,
          now: () => Date.UTC(2024, 4, 1, 10, 0, 0),
        }),
      ],
      { "lv-process-id": "f1", "X-BZ-Content-Type": "text/plain" },
    );
    expect(headers).toEqual({
      "lv-process-id": "f1",
      "content-type": "image/jpeg",
      "lv-callback": "1",
      "lv-collection-ids": "[3,9]",
      "lv-date-time": "2024-05-01T10:00:00.000Z",
      "lv-event-id": "42",
      "lv-image-width": "6000",
      "lv-image-height": "4000",
      "lv-image-name": "IMG%201.jpg",
      "lv-image-path": "/Day%201/IMG%201.jpg",
      "lv-image-size": "1234",
      "lv-is-gallery": "true",
      "lv-user-id": "7",
      "x-bz-content-sha1": "do_not_verify",
      "x-bz-content-type": "image/jpeg",
      "x-bz-file-name": "events/42/7/raw/v2/f1/Day%201/IMG%201.jpg",
      Authorization: "Bearer tok",
      "lv-compression": "true",
      "lv-compression-quality": "0.8",
      "lv-deduplicate-id": "a".repeat(64),
    });
  });

  it("check names as well as values", () => {
    expect(() => buildHeaders([], { "x-naïve": "1" })).not.toThrow();
    expect(() => buildHeaders([], { "x-\u2603": "1" })).toThrow('Header "x-\u2603" name is not Latin-1 representable');
    expect(() => buildHeaders([], { "x-a": "b\0" })).toThrow('Header "x-a" value contains a line break or NUL');
  });

  it.each([
    ["\\Day 1\\a.jpg ", "Day 1/a.jpg"],
    ["  //a/b", "a/b"],
    [" / ", undefined],
  ])("normalise %j to %j", (path, want) => {
    expect(normalizePath(path)).toBe(want);
  });
});
