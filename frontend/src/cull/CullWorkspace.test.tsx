import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CullJob, StartCullRequest } from "../api/cull";
import { AlbumPhotoViewModeProvider } from "../kit/AlbumPhotoViewMode";
import { menuCommandHandlers } from "../kit/menuCommandHandlers";
import { WorkspaceChromeProvider } from "../kit/WorkspaceChrome";
import type { LibraryPhoto } from "../photos/libraryRecords";
import { resetLibraryStoreForTests } from "../photos/libraryStore";
import { installFakeShell, removeFakeShell, routeCommands, type FakeShell } from "../test/fakeShell";
import { CullWorkspace } from "./CullWorkspace";

const photo = (id: number): LibraryPhoto => ({ id: String(id), name: `IMG_${id}.jpg`, status: "imported", filePath: `/s/IMG_${id}.jpg`, hasWarning: false, hasFaces: false });
const photos = [1, 2, 3, 4, 5].map(photo);

const job = (extra: Partial<CullJob>): CullJob => ({ id: 8, albumId: 3, status: "running", phase: "planning", total: 5, processed: 0, errorMessage: null, cullRunId: 80, cancelRequested: false, ...extra });

function backend(latest: CullJob | null) {
  const started: StartCullRequest[] = [];
  const shell: FakeShell = installFakeShell(
    routeCommands({
      "plugin:event|listen": () => 1,
      "plugin:event|unlisten": () => null,
      update_thumbnail_queue: () => null,
      list_albums: () => [],
      list_photos: () => [],
      get_latest_cull_job: () => latest,
      start_cull_job: ({ request }) => {
        started.push(request);
        return job({});
      },
      cancel_cull_job: () => null,
      get_cull_run: () => ({ id: 80, status: "completed", overwriteXmp: true }),
      // A burst 1-3 (rank 1 is photo 2), a pair 4-5; all selected but 5.
      list_cull_results: () =>
        [1, 2, 3, 4, 5].map((id) => ({ photoId: id, label: id === 5 ? "review" : "selected", rating: id === 5 ? 3 : 4, photoSharpness: 500, faceSharpness: null, hasClosedEyes: false, labelReason: null, confidenceBand: null, scoresJson: null })),
      list_cull_duplicate_photos: () => [1, 3],
      update_photo_cull_rating: () => null,
      apply_photo_xmp_patch: () => null,
      list_cull_scene_groups: () => [
        { groupId: "g1", groupSize: 3, members: [{ photoId: 2, groupRank: 1 }, { photoId: 1, groupRank: 2 }, { photoId: 3, groupRank: 3 }] },
        { groupId: "g2", groupSize: 2, members: [{ photoId: 4, groupRank: 1 }, { photoId: 5, groupRank: 2 }] },
      ],
    }),
  );
  return { shell, started };
}

function mount() {
  return render(
    <WorkspaceChromeProvider>
      <AlbumPhotoViewModeProvider>
        <CullWorkspace albumId="3" photos={photos} photographyTypeId="weddings" />
      </AlbumPhotoViewModeProvider>
    </WorkspaceChromeProvider>,
  );
}

const progress = (shell: FakeShell, extra: Record<string, unknown>) =>
  act(() => shell.emit("cull://progress", { albumId: 3, jobId: 8, cullRunId: 80, status: "running", phase: "features", processed: 2, total: 5, ...extra }));

beforeEach(() => {
  resetLibraryStoreForTests();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

describe("culling workspace", () => {
  it("starts a cull from the dialog, follows it, cancels it and offers Start again", async () => {
    const { shell, started } = backend(null);
    mount();
    await userEvent.click(await screen.findByRole("button", { name: "Start AI Culling" }));
    const dialog = screen.getByRole("dialog", { name: "AI Automated Cull Preferences" });
    expect(within(dialog).getByRole("status", { name: "Photography type" }).textContent).toBe("Weddings & Engagements");
    await userEvent.click(within(dialog).getByRole("radio", { name: "Aggressive" }));
    await userEvent.click(within(dialog).getByRole("button", { name: "Customize" }));
    expect((within(dialog).getByRole("switch", { name: "Detect duplicates" }) as HTMLButtonElement).disabled).toBe(true);
    await userEvent.click(within(dialog).getByRole("switch", { name: "Detect closed eyes" }));
    await userEvent.click(within(dialog).getByRole("switch", { name: "Exposure Analysis" }));
    expect(within(dialog).queryByRole("radiogroup", { name: "Exposure analysis sensitivity" })).toBeNull();
    await userEvent.click(within(dialog).getByRole("button", { name: "Start Cull" }));

    expect(started).toEqual([
      {
        albumId: 3,
        enableSceneGrouping: true,
        enableFaces: true,
        enableObjects: true,
        enablePersonGrouping: true,
        enableClosedEyes: false,
        enableNeuralGaze: false,
        enableExposureAnalysis: false,
        exposureSensitivity: "balanced",
        groupingThreshold: "aggressive",
        overwriteXmp: true,
      },
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
    await screen.findByText("Culling Your Project");
    await progress(shell, {});
    expect(screen.getByText("40% · Culling")).toBeTruthy();

    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByText("40% · Cancelling…")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Cancel" }) as HTMLButtonElement).disabled).toBe(true);
    await progress(shell, { processed: 3 });
    expect(screen.getByText("40% · Cancelling…")).toBeTruthy();
    await progress(shell, { status: "cancelled", phase: "cancelled" });
    expect(screen.getByRole("button", { name: "Start AI Culling" })).toBeTruthy();
  });

  it("opens a completed run on the Selected filter with each burst shown by its best remaining frame", async () => {
    backend(job({ status: "completed", phase: "finalizing", processed: 5 }));
    mount();
    expect(screen.getByText("Loading cull results…")).toBeTruthy();
    await screen.findByText("Filters");
    expect((screen.getByRole("checkbox", { name: "Selected" }) as HTMLInputElement).checked).toBe(true);
    expect(screen.getByText("Selected").parentElement!.textContent).toContain("4");
    expect(screen.getByTestId("cull-count").textContent).toBe("4 of 5 photos");
    expect(screen.getByTestId("cull-workspace").dataset.cullPhase).toBe("done");
    // Back to the whole run: grouped, one card per scene group.
    await userEvent.click(screen.getByRole("checkbox", { name: "Selected" }));
    expect(screen.getByTestId("cull-count").textContent).toBe("5 photos");
    await userEvent.click(screen.getByRole("button", { name: "Restart" }));
    expect(screen.getByRole("button", { name: "Start AI Culling" })).toBeTruthy();
  });

  it("rates the chosen photo by key into the run and its sidecar, and opens a burst in the survey", async () => {
    const { shell } = backend(job({ status: "completed", phase: "finalizing", processed: 5 }));
    mount();
    await screen.findByText("Filters");
    await userEvent.click(screen.getByRole("checkbox", { name: "Selected" }));
    const card = (id: string) => document.querySelector<HTMLElement>(`.photo-card[data-photo-id="${id}"]`)!;
    await userEvent.click(card("4").querySelector("img, [data-testid=thumb-placeholder]")!.parentElement!);
    shell.calls.length = 0;
    await userEvent.keyboard("5");
    expect(shell.calls.filter((c) => c.command !== "update_thumbnail_queue")).toEqual([
      { command: "update_photo_cull_rating", args: { request: { photoId: 4, cullRunId: 80, rating: 5 } } },
      { command: "apply_photo_xmp_patch", args: { request: { photoId: 4, rating: 5, outcome: "selected" } } },
    ]);
    const pill = screen.getByTestId("cull-footer-pill");
    expect(within(pill).getByRole("button", { name: "Apply 5-star rating" }).getAttribute("aria-pressed")).toBe("true");
    expect(within(card("4")).getByRole("button", { name: "Apply 5-star rating" }).getAttribute("aria-pressed")).toBe("true");

    await userEvent.click(within(card("2")).getByRole("button", { name: "2 more similar images found" }));
    expect(screen.getByTestId("survey-header").textContent).toBe("Survey · 3 of 3 in group");
    expect(screen.queryByText("Filters")).toBeNull();
  });

  it("shows a failed job's own error under the start button", async () => {
    const { shell } = backend(null);
    mount();
    await screen.findByRole("button", { name: "Start AI Culling" });
    await progress(shell, {});
    shell.calls.length = 0;
    installFakeShell(
      routeCommands({
        "plugin:event|listen": () => 1,
        list_albums: () => [],
        get_latest_cull_job: () => job({ status: "failed", errorMessage: "ONNX models not ready — startup download failed or incomplete" }),
      }),
    );
    // The same listeners stay registered on the first fake shell.
    await act(async () => shell.emit("cull://progress", { albumId: 3, jobId: 8, cullRunId: 80, status: "failed", phase: "failed", processed: 0, total: 5 }));
    expect(await screen.findByText("ONNX models not ready — startup download failed or incomplete")).toBeTruthy();
  });
});

describe("culling workspace loupe", () => {
  const card = (id: string) => document.querySelector(`.photo-card[data-photo-id="${id}"]`) as HTMLElement;
  const caption = () => screen.getByTitle(/ · \d+ \/ \d+$/).textContent;

  it("opens a double-clicked card in the loupe over the cull list, steps by keys and menu, and returns to the grid on the shown photo", async () => {
    backend(job({ status: "completed", phase: "finalizing", processed: 5 }));
    mount();
    await screen.findByText("Filters");
    // Selected: 4, 3, 2, 1 in the grid (newest id first); the loupe keeps the burst together by rank: 4, 2, 1, 3.
    expect([...document.querySelectorAll(".photo-card")].map((c) => c.getAttribute("data-photo-id"))).toEqual(["4", "3", "2", "1"]);
    await userEvent.dblClick(card("2"));
    expect(caption()).toBe("IMG_2.jpg · 2 / 4");
    expect(document.querySelector(".photo-grid")).toBeNull();

    await userEvent.keyboard("{ArrowRight}");
    expect(caption()).toBe("IMG_1.jpg · 3 / 4");
    // The Edit menu steps in the grid's order from the shown photo.
    act(() => menuCommandHandlers.getState().previousPhoto?.());
    expect(caption()).toBe("IMG_2.jpg · 2 / 4");
    await userEvent.keyboard("{ArrowLeft}");
    expect(caption()).toBe("IMG_4.jpg · 1 / 4");

    // The photo reached in the loupe is the one selected in the grid.
    await userEvent.click(screen.getByRole("button", { name: "Grid view" }));
    expect(card("4").getAttribute("aria-selected")).toBe("true");
    expect(card("2").getAttribute("aria-selected")).toBe("false");
    act(() => menuCommandHandlers.getState().nextPhoto?.());
    expect(card("3").getAttribute("aria-selected")).toBe("true");
    expect(card("4").getAttribute("aria-selected")).toBe("false");
  });

  it("opens the loupe from the mode button on the focused card, and not without one", async () => {
    backend(job({ status: "completed", phase: "finalizing", processed: 5 }));
    mount();
    await screen.findByText("Filters");
    await userEvent.click(screen.getByRole("button", { name: "Loupe view" }));
    expect(document.querySelector(".photo-grid")).not.toBeNull();
    await userEvent.click(card("3"));
    await userEvent.click(screen.getByRole("button", { name: "Loupe view" }));
    expect(caption()).toBe("IMG_3.jpg · 4 / 4");
    expect((screen.getByRole("button", { name: "Survey mode" }) as HTMLButtonElement).disabled).toBe(false);
  });
});
