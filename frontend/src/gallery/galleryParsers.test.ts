import { describe, expect, it } from "vitest";
import { galleryErrorMessage, parseCollections, parseCreatedCollectionId, parseEventPage, parseGalleryUser, parsePictureNamesPage } from "./galleryParsers";

const events = (n: number) => Array.from({ length: n }, (_, i) => ({ id: i + 1, name: `Event ${i + 1}` }));

describe("event pages", () => {
  it.each([
    { name: "a bare array that fills the page", body: events(20), page: 0, want: { page: 0, pageSize: 20, total: null, hasNext: true, hasPrev: false } },
    { name: "a bare array short of the page", body: events(3), page: 2, want: { page: 2, pageSize: 20, total: null, hasNext: false, hasPrev: true } },
    { name: "total 45, page 0", body: { data: { events: events(20), total: 45, page: 0 } }, page: 0, want: { total: 45, hasNext: true } },
    { name: "total 45, page 1", body: { data: { events: events(20), total: "45", current_page: 1 } }, page: 1, want: { page: 1, hasNext: true } },
    { name: "total 45, page 2", body: { data: { items: events(5) }, total_count: 45 }, page: 2, want: { page: 2, total: 45, hasNext: false } },
    { name: "has_next false beats a full page", body: { data: events(20), has_next: false }, page: 0, want: { hasNext: false } },
    { name: "page size from the answer", body: { results: events(10), limit: 10, hasNext: true }, page: 0, want: { pageSize: 10, hasNext: true } },
  ])("$name", ({ body, page, want }) => {
    expect(parseEventPage(body, { page, pageSize: 20 })).toMatchObject(want);
  });

  it("drops entries without an id or with a blank name and keeps ids as sent", () => {
    const page = parseEventPage(
      { events: [{ id: 7, name: " Wedding " }, { eventId: "ev-8", title: "Portraits" }, { id: 9, name: "   " }, { name: "No id" }, { _id: 0, event_name: "Zero" }, "junk"] },
      { page: 0, pageSize: 20 },
    );
    expect(page.events).toEqual([
      { id: 7, name: "Wedding" },
      { id: "ev-8", name: "Portraits" },
      { id: 0, name: "Zero" },
    ]);
  });
});

describe("the profile", () => {
  it.each([
    { body: { data: { id: 5, email_id: " ana@studio.test ", name: " Ana " } }, want: { id: "5", email: "ana@studio.test", name: "Ana" } },
    { body: { userId: "u-1", email: "bo@studio.test", company_name: "North Light" }, want: { id: "u-1", email: "bo@studio.test", name: "North Light" } },
    { body: { user_id: 0, email_id: "", email: "cy@studio.test", name: "" }, want: { id: "0", email: "cy@studio.test", name: "cy@studio.test" } },
  ])("reads $want.id", ({ body, want }) => {
    expect(parseGalleryUser(body)).toEqual(want);
  });

  it.each([{ data: { email: "ana@studio.test" } }, { id: 5, email: "  " }, "not json", null])("refuses %j", (body) => {
    expect(() => parseGalleryUser(body)).toThrow("Gallery /users response was missing name or email.");
  });
});

describe("other answers", () => {
  it.each([
    [{ message: "Event not found" }, "Event not found"],
    [{ message: ["name is required", 3, "event_id must be a number"] }, "name is required, event_id must be a number"],
    [{ message: [], error: "Forbidden" }, "Forbidden"],
    [{ error: { message: "Token expired" } }, "Token expired"],
    ["<html>Bad gateway</html>", "Gallery request failed (502)"],
  ])("the failure message of %j is %j", (body, want) => {
    expect(galleryErrorMessage(body, 502)).toBe(want);
  });

  it("reads collections, a created id and picture paths in their several shapes", () => {
    expect(parseCollections({ data: [{ id: "3", name: " Ceremony " }, { collection_id: 4, name: "" }, { collectionId: 5, name: "Party" }] })).toEqual([
      { id: 3, name: "Ceremony" },
      { id: 5, name: "Party" },
    ]);
    expect(parseCollections({ collections: [{ id: 1, name: "A" }] })).toEqual([{ id: 1, name: "A" }]);
    expect(parseCollections([{ id: 2, name: "B" }])).toEqual([{ id: 2, name: "B" }]);
    expect(parseCreatedCollectionId({ data: { collection_id: "12" } })).toBe(12);
    expect(parseCreatedCollectionId({ data: {}, id: 13 })).toBe(13);
    expect(parseCreatedCollectionId({ ok: true })).toBeUndefined();
    expect(parsePictureNamesPage({ data: { image_name_list: [{ path: "/a.jpg" }, { path: "" }, { name: "x" }] } })).toEqual({ paths: ["/a.jpg"], entries: 3 });
  });
});
