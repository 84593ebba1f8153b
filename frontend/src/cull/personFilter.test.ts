import { afterEach, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell, routeCommands } from "../test/fakeShell";
import { createPersonFilter } from "./personFilter";

afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

it("applies only the newest person's photos and clears the filter when they cannot be read", async () => {
  const answers = new Map<string, (v: unknown) => void>();
  installFakeShell(
    routeCommands({
      list_album_face_person_photos: ({ personId }) =>
        personId === "p9" ? Promise.reject("face person not found: p9") : new Promise((r) => answers.set(personId, r)),
    }),
  );
  const filter = createPersonFilter("3");
  const first = filter.choose("p1");
  const second = filter.choose("p2");
  answers.get("p2")!({ personId: "p2", photoIds: [5, 6] });
  await second;
  answers.get("p1")!({ personId: "p1", photoIds: [1] });
  await first;
  expect([filter.store.getState().personId, [...filter.store.getState().photoIds!]]).toEqual(["p2", ["5", "6"]]);

  const debug = vi.spyOn(console, "debug").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  await filter.choose("p9");
  expect(filter.store.getState()).toEqual({ personId: null, photoIds: null });
  expect(debug).toHaveBeenCalledWith("[KeyFaces] listAlbumFacePersonPhotos failed", "face person not found: p9");
});
