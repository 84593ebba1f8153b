import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetOnlineSettingsForTests } from "../api/onlineSettings";
import { removeFakeShell } from "../test/fakeShell";
import { json, programWithGallerySettings, stubOnlineServices } from "../test/fakeGalleryService";
import { createCollection, fetchGalleryUser, forgetPictureNames, listEventPictureNames, listGalleryEvents } from "./galleryApi";
import { GalleryApiError } from "./galleryErrors";
import { galleryRequest, withGalleryAuthRetry } from "./galleryRequest";

beforeEach(() => {
  resetOnlineSettingsForTests();
  forgetPictureNames();
  programWithGallerySettings();
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  removeFakeShell();
});

describe("gallery requests", () => {
  it("send the token as bearer with the event-list query", async () => {
    const service = stubOnlineServices({ "/admin/v2/event-list": () => json(200, { data: { events: [{ id: 1, name: "A" }], total: 1 } }) });
    const page = await listGalleryEvents(" gallery-token ", { searchText: "  wed ", page: 1, pageSize: 10 });
    expect(page).toMatchObject({ events: [{ id: 1, name: "A" }], page: 1, pageSize: 10, hasNext: false });
    const [request] = service.seen;
    expect(request.authorization).toBe("Bearer gallery-token");
    expect(Object.fromEntries(request.query)).toEqual({ search_text: "wed", page: "1", page_size: "10" });
    await listGalleryEvents("t", { searchText: "   " });
    expect(service.seen[1].query.has("search_text")).toBe(false);
  });

  it("refuse a blank token and a missing gallery address", async () => {
    stubOnlineServices({});
    await expect(fetchGalleryUser("  ")).rejects.toThrow("Sign in to Lumvane Culling to list gallery events.");
    resetOnlineSettingsForTests();
    programWithGallerySettings({ get_gallery_settings: () => ({ VITE_LUMVANE_GALLERY_API_URL: " / " }) });
    await expect(fetchGalleryUser("t")).rejects.toThrow("Set VITE_LUMVANE_GALLERY_API_URL in .env to list gallery events.");
  });

  it("try a refused event list three more times with the same token, and a server error never", async () => {
    vi.useFakeTimers();
    let status = 401;
    const service = stubOnlineServices({ "/admin/v2/event-list": () => json(status, { message: "nope" }) });
    const started = Date.now();
    const refused = listGalleryEvents("same-token").catch((e) => e);
    await vi.runAllTimersAsync();
    const error = await refused;
    expect(Date.now() - started).toBe(500 + 1000 + 2000);
    expect(error).toBeInstanceOf(GalleryApiError);
    expect(error).toMatchObject({ name: "GalleryApiError", status: 401, message: "nope" });
    expect(service.seen.map((r) => r.authorization)).toEqual(Array(4).fill("Bearer same-token"));

    status = 500;
    const failed = listGalleryEvents("same-token").catch((e) => e);
    await vi.runAllTimersAsync();
    expect(await failed).toMatchObject({ status: 500 });
    expect(service.seen).toHaveLength(5);
  });

  it("end the wait between tries early when aborted", async () => {
    vi.useFakeTimers();
    const controller = new AbortController();
    const operation = vi.fn(async () => {
      throw new GalleryApiError("Forbidden", 403);
    });
    const run = withGalleryAuthRetry("users", operation, { signal: controller.signal }).catch((e) => e);
    await vi.advanceTimersByTimeAsync(100);
    controller.abort();
    const error = await run;
    expect(error).toBeInstanceOf(DOMException);
    expect(error).toMatchObject({ name: "AbortError", message: "Aborted" });
    expect(operation).toHaveBeenCalledTimes(1);
  });

  it("log the token by its length and a failure by status and message, never its body", async () => {
    const lines: string[] = [];
    vi.mocked(console.info).mockImplementation((...args: unknown[]) => void lines.push(JSON.stringify(args)));
    stubOnlineServices({ "/users": () => json(500, { message: "Internal", trace: "stack-of-secrets" }) });
    await expect(galleryRequest("/users", "header.payload-secret.signature", { label: "users" })).rejects.toThrow("Internal");
    expect(lines.every((line) => line.startsWith('["[lumvane-gallery]"'))).toBe(true);
    expect(lines.join("\n")).not.toMatch(/payload-secret|header\.|stack-of-secrets/);
    expect(lines.some((line) => line.includes("(len=31)"))).toBe(true);
  });
});

describe("collections", () => {
  it("waits 2.5 s and then 5 s while the service asks to slow down", async () => {
    vi.useFakeTimers();
    let calls = 0;
    const service = stubOnlineServices({
      "/admin/event/collection": () => (++calls <= 2 ? json(429, { message: "Too Many Requests" }) : json(200, { data: { collection_id: 31 } })),
    });
    const started = Date.now();
    const created = createCollection("t", "42", "  Ceremony ");
    await vi.runAllTimersAsync();
    expect(await created).toEqual({ id: 31, name: "Ceremony" });
    expect(Date.now() - started).toBe(7500);
    expect(service.seen[0].body).toEqual({ name: "Ceremony", event_id: 42, is_public: false });
  });

  it("gives the listed collection of that name when it exists already", async () => {
    const service = stubOnlineServices({
      "/admin/event/collection": () => json(409, { message: "Collection already exists" }),
      "/admin/event/collection-list": () => json(200, { data: [{ id: 3, name: "Party" }, { id: 4, name: " CEREMONY " }] }),
    });
    expect(await createCollection("t", "ev-x", "ceremony")).toEqual({ id: 4, name: "CEREMONY" });
    expect(service.seen[0].body).toMatchObject({ event_id: "ev-x" });
    expect(service.sent("/admin/event/collection-list")[0].query.get("event_id")).toBe("ev-x");
    await expect(createCollection("t", 1, "   ")).rejects.toThrow("Collection name is required.");
  });
});

describe("picture names", () => {
  it("are read page by page, once per event and token within five minutes", async () => {
    vi.useFakeTimers();
    const page = (n: number, from: number) => ({ data: { image_name_list: Array.from({ length: n }, (_, i) => ({ path: `/IMG_${from + i}.jpg` })) } });
    const service = stubOnlineServices({
      "/admin/event/picture/names": (r) => json(200, r.query.get("page") === "0" ? page(10_000, 0) : page(0, 0)),
    });
    const names = await listEventPictureNames("t1", 42);
    expect(names.size).toBe(10_000);
    expect(service.seen.map((r) => Object.fromEntries(r.query))).toEqual([0, 1].map((p) => ({
      event_id: "42",
      page: String(p),
      page_size: "10000",
      order_by: "2",
      order_asc: "false",
      search_text: "",
    })));

    names.clear();
    expect((await listEventPictureNames("t1", 42)).size).toBe(10_000);
    expect(service.seen).toHaveLength(2);
    await listEventPictureNames("t2", 42);
    expect(service.seen).toHaveLength(4);
    vi.advanceTimersByTime(300_000);
    await listEventPictureNames("t1", 42);
    expect(service.seen).toHaveLength(6);
  });
});
