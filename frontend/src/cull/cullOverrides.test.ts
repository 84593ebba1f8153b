import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell, routeCommands } from "../test/fakeShell";
import { createCullOverrides, mySelectionsCount, type CullRunContext } from "./cullOverrides";
import type { CullRowSignals } from "./cullPhotoUi";

afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

const rows = new Map<string, CullRowSignals>([
  ["1", { photoId: 1, rating: 4.6 }],
  ["2", { photoId: 2, rating: 1, userFlag: "picked" }],
]);

function setUp(run: CullRunContext, refuse: string[] = []) {
  const handler = (command: string) => () => {
    if (refuse.includes(command)) throw "Query returned no rows";
    return null;
  };
  const shell = installFakeShell(
    routeCommands(
      Object.fromEntries(
        ["update_photo_cull_rating", "update_photo_cull_color", "update_photo_cull_flag", "apply_photo_xmp_patch"].map((c) => [c, handler(c)]),
      ),
    ),
  );
  const overrides = createCullOverrides(() => run);
  overrides.syncPhase("done", ["1", "2", "3"], rows);
  return { shell, overrides };
}

describe("seeding", () => {
  it("gives every photo its row's state at done, keeps touched photos, and forgets all at idle", () => {
    const overrides = createCullOverrides(() => ({ cullRunId: null, overwriteXmp: false }));
    overrides.syncPhase("done", ["1", "2", "3"], rows);
    const ui = overrides.store.getState().uiById;
    expect(ui["1"]).toMatchObject({ rating: 5, outcome: "selected" });
    expect(ui["3"]).toEqual({ rating: 3, outcome: "review", flag: "unflagged", colorLabel: "review" });
    expect(mySelectionsCount(ui)).toBe(1);

    overrides.onRatingChange("1", 2);
    overrides.syncPhase("running", [], new Map());
    overrides.syncPhase("done", ["1", "2", "3"], rows);
    expect(overrides.getUi("1").rating).toBe(2);

    overrides.syncPhase("idle", [], rows);
    expect(overrides.store.getState().uiById).toEqual({});
    expect(overrides.getUi("1").rating).toBe(5);
    overrides.syncPhase("done", ["1"], rows);
    expect(overrides.getUi("1").rating).toBe(5);
  });
});

describe("saving changes", () => {
  it("sends each change with its back-end form", async () => {
    const { shell, overrides } = setUp({ cullRunId: "7", overwriteXmp: false });
    overrides.onRatingChange("1", 2);
    overrides.onFlagChange("1", "rejected");
    overrides.onFlagChange("2", "unflagged");
    overrides.onColorChange("3", "rejected");
    await overrides.settled();
    expect(shell.calls).toEqual([
      { command: "update_photo_cull_rating", args: { request: { photoId: 1, cullRunId: 7, rating: 2 } } },
      { command: "update_photo_cull_flag", args: { request: { photoId: 1, cullRunId: 7, flag: "flag_rejected" } } },
      { command: "update_photo_cull_flag", args: { request: { photoId: 2, cullRunId: 7, flag: null } } },
      { command: "update_photo_cull_color", args: { request: { photoId: 3, cullRunId: 7, label: "rejected" } } },
      { command: "update_photo_cull_rating", args: { request: { photoId: 3, cullRunId: 7, rating: 1 } } },
    ]);
    expect(overrides.getUi("3")).toMatchObject({ rating: 1, outcome: "rejected", colorLabel: "rejected" });
  });

  it("patches the sidecar for ratings, colours and flags only when the run writes XMP", async () => {
    const { shell, overrides } = setUp({ cullRunId: "7", overwriteXmp: true });
    overrides.onOutcomeChange("1", "review");
    overrides.onColorChange("2", "selected");
    overrides.onFlagChange("3", "picked");
    await overrides.settled();
    const patches = shell.calls.filter((c) => c.command === "apply_photo_xmp_patch").map((c) => c.args);
    expect(patches).toEqual([
      { request: { photoId: 1, rating: 3, outcome: "review" } },
      { request: { photoId: 2, rating: 5, outcome: "selected" } },
      { request: { photoId: 3, rating: 3, outcome: "review" } },
    ]);
  });

  it("sends no label for an AI colour and nothing to the catalogue without a run id", async () => {
    const { shell, overrides } = setUp({ cullRunId: null, overwriteXmp: true });
    overrides.onRatingChange("1", 4);
    overrides.onFlagChange("1", "picked");
    await overrides.settled();
    expect(shell.calls.map((c) => c.command)).toEqual(["apply_photo_xmp_patch", "apply_photo_xmp_patch"]);

    const second = setUp({ cullRunId: "7", overwriteXmp: false });
    second.overrides.onColorChange("1", "closedEyes");
    await second.overrides.settled();
    expect(second.shell.calls.map((c) => c.command)).toEqual(["update_photo_cull_rating"]);
  });

  it("changes only the view for ids that are not numbers and outside the shell", async () => {
    const { shell, overrides } = setUp({ cullRunId: "7", overwriteXmp: true });
    overrides.onRatingChange("local-1", 5);
    expect(overrides.getUi("local-1").rating).toBe(5);
    removeFakeShell();
    overrides.onRatingChange("1", 1);
    expect(overrides.getUi("1").rating).toBe(1);
    await overrides.settled();
    expect(shell.calls).toEqual([]);
  });
});

describe("a refused change", () => {
  it("reverts the photo and keeps the error for the view", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    const { overrides } = setUp({ cullRunId: "7", overwriteXmp: false }, ["update_photo_cull_rating"]);
    overrides.onRatingChange("1", 2);
    expect(overrides.getUi("1").rating).toBe(2);
    await overrides.settled();
    expect(overrides.getUi("1")).toMatchObject({ rating: 5, outcome: "selected" });
    expect(overrides.store.getState().error).toBe("Query returned no rows");
    expect(consoleError).toHaveBeenCalledWith("update_photo_cull_rating failed", "Query returned no rows");
    overrides.dismissError();
    expect(overrides.store.getState().error).toBeNull();
  });

  it("does not undo a newer change of the same photo, and a failed sidecar keeps the change", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let fail = true;
    const shell = installFakeShell(
      routeCommands({
        update_photo_cull_flag: () => {
          if (fail) {
            fail = false;
            throw "locked";
          }
          return null;
        },
        update_photo_cull_rating: () => null,
        apply_photo_xmp_patch: () => {
          throw "Permission denied";
        },
      }),
    );
    const overrides = createCullOverrides(() => ({ cullRunId: "7", overwriteXmp: false }));
    overrides.syncPhase("done", ["1"], rows);
    overrides.onFlagChange("1", "picked");
    overrides.onFlagChange("1", "rejected");
    await overrides.settled();
    expect(overrides.getUi("1").flag).toBe("rejected");
    expect(shell.calls).toHaveLength(2);

    const xmp = createCullOverrides(() => ({ cullRunId: "7", overwriteXmp: true }));
    xmp.syncPhase("done", ["1"], rows);
    xmp.onRatingChange("1", 1);
    await xmp.settled();
    expect(xmp.getUi("1").rating).toBe(1);
    expect(xmp.store.getState().error).toBe("Permission denied");
  });
});
