import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AlbumDto } from "../api/library";
import { AppShell } from "./AppShell";
import { pageStore, setActivePage } from "../kit/pageStore";
import { type FakeShell, installFakeShell, removeFakeShell, routeCommands } from "../test/fakeShell";
import { closeCreateProjectDialog } from "../library/createProjectStore";
import { libraryStore, resetLibraryStoreForTests } from "../photos/libraryStore";

const album = (id: number, extra: Partial<AlbumDto> = {}): AlbumDto => ({
  id,
  name: `Wedding ${id}`,
  rootPath: `/shoots/${id}`,
  photographyType: "weddings",
  status: "ready",
  photoCount: 1200,
  createdAt: "2024-03-05 23:30:00",
  coverPath: null,
  ...extra,
});

// A back-end with a list of albums that create and delete change.
function backend(
  options: { folder?: unknown; refuseDelete?: boolean; refuseCreate?: string; completeBeforeOpen?: boolean } = {},
) {
  const albums: AlbumDto[] = [album(1), album(2, { status: "importing", photoCount: 0 })];
  const shell: FakeShell = installFakeShell(
    routeCommands({
      "plugin:event|listen": () => 1,
      "plugin:event|unlisten": () => null,
      "plugin:dialog|open": () => options.folder ?? null,
      list_albums: () => albums,
      get_album: ({ albumId }) => {
        // A small import can end while the new album is still being read.
        if (options.completeBeforeOpen && albumId === 3) {
          shell.emit("import-complete", { albumId: 3, jobId: 7, discovered: 2, processed: 2, valid: 2, invalid: 0 });
        }
        return albums.find((a) => a.id === albumId) ?? Promise.reject("sqlite: Query returned no rows");
      },
      create_album: ({ request }) => {
        if (options.refuseCreate) return Promise.reject(options.refuseCreate);
        albums.unshift(album(3, { name: request.name, rootPath: request.rootPath, status: "importing", photoCount: 0 }));
        return { albumId: 3, jobId: 7 };
      },
      delete_albums: ({ albumIds }) => {
        if (options.refuseDelete) return Promise.reject("database lock poisoned");
        for (const id of albumIds) albums.splice(albums.findIndex((a) => a.id === id), 1);
        return null;
      },
      list_photos: () => [],
      get_latest_import_job: () => null,
    }),
  );
  return { shell, albums };
}

beforeEach(() => {
  resetLibraryStoreForTests();
  closeCreateProjectDialog();
  setActivePage("home");
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

describe("projects page", () => {
  it("lists the projects as cards with their count, date and badge, and filters them by name", async () => {
    backend();
    render(<AppShell />);
    const cards = await screen.findAllByTestId("project-card");
    expect(cards.map((c) => c.textContent)).toEqual([
      expect.stringContaining("1,200 photos • Mar 5Unculled"),
      expect.stringContaining("0 photos • Mar 5Importing"),
    ]);
    await userEvent.type(screen.getByRole("searchbox", { name: "Search projects by name" }), "  WEDDING 2 ");
    expect(screen.getAllByTestId("project-card")).toHaveLength(1);
    await userEvent.clear(screen.getByRole("searchbox", { name: "Search projects by name" }));
    await userEvent.type(screen.getByRole("searchbox", { name: "Search projects by name" }), "birthday");
    expect(screen.getByText("No projects match your search.")).toBeTruthy();
  });

  it("creates a project on a chosen folder and opens it with its import running", async () => {
    const { shell } = backend({ folder: "/home/ana/Shoots/Sharma" });
    render(<AppShell />);
    await userEvent.click(screen.getByRole("button", { name: "+ Create New Project" }));
    const dialog = screen.getByRole("dialog", { name: "Create New Project" });
    const next = within(dialog).getByRole("button", { name: "Next" }) as HTMLButtonElement;
    await userEvent.type(within(dialog).getByLabelText("Project name *"), "  Sharma Wedding ");
    expect(next.disabled).toBe(true);
    await userEvent.click(within(dialog).getByRole("button", { name: "Select import folder" }));
    expect(within(dialog).getByTestId("chosen-folder").textContent).toBe("/home/ana/Shoots/Sharma");
    expect(shell.calls.find((c) => c.command === "plugin:dialog|open")?.args).toEqual({
      directory: true,
      multiple: false,
      title: "Select import folder",
    });
    await userEvent.click(within(dialog).getByText("Include subfolders"));
    await userEvent.click(next);
    expect(within(dialog).getByText("Include subfolders: No")).toBeTruthy();
    expect(within(dialog).getByText("Generate previews: Yes")).toBeTruthy();
    await userEvent.click(within(dialog).getByRole("button", { name: "Next" }));
    const create = within(dialog).getByRole("button", { name: "Create Project" }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    await userEvent.click(within(dialog).getByRole("radio", { name: /Sports Photography/ }));
    await userEvent.click(create);

    expect(shell.calls.find((c) => c.command === "create_album")?.args).toEqual({
      request: {
        name: "Sharma Wedding",
        rootPath: "/home/ana/Shoots/Sharma",
        photographyType: "sports",
        includeSubfolders: false,
        generatePreviews: true,
      },
    });
    expect(pageStore.getState().activePage).toBe("album");
    expect(libraryStore.getState()).toMatchObject({ activeAlbumId: "3", activeView: "import" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("Project created. Indexing photos in background…")).toBeTruthy();
    expect(screen.getByTestId("import-counts").textContent).toBe("0 · scanning");
    const pill = screen.getByRole("progressbar", { name: "Scanning" });
    expect([pill.getAttribute("aria-valuenow"), pill.textContent]).toEqual(["0", "Scanning0%"]);
    expect(screen.getByText("Photos will appear here as they are discovered…")).toBeTruthy();
  });

  it("takes no folder that is not an absolute path", async () => {
    backend({ folder: "Sharma" });
    render(<AppShell />);
    await userEvent.click(screen.getByRole("button", { name: "+ Create New Project" }));
    const dialog = screen.getByRole("dialog", { name: "Create New Project" });
    await userEvent.type(within(dialog).getByLabelText("Project name *"), "Sharma");
    await userEvent.click(within(dialog).getByRole("button", { name: "Select import folder" }));
    expect(within(dialog).queryByTestId("chosen-folder")).toBeNull();
    expect((within(dialog).getByRole("button", { name: "Next" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows the back-end's refusal beside the buttons and keeps the dialog open", async () => {
    backend({ folder: "/shoots/new", refuseCreate: "Album name is required" });
    render(<AppShell />);
    await userEvent.click(screen.getByRole("button", { name: "+ Create New Project" }));
    const dialog = screen.getByRole("dialog", { name: "Create New Project" });
    await userEvent.type(within(dialog).getByLabelText("Project name *"), "x");
    await userEvent.click(within(dialog).getByRole("button", { name: "Select import folder" }));
    await userEvent.click(within(dialog).getByRole("button", { name: "Next" }));
    await userEvent.click(within(dialog).getByRole("button", { name: "Next" }));
    await userEvent.click(within(dialog).getByRole("radio", { name: /Something Else/ }));
    await userEvent.click(within(dialog).getByRole("button", { name: "Create Project" }));
    expect(within(dialog).getByRole("alert").textContent).toBe("Album name is required");
    expect(pageStore.getState().activePage).toBe("home");
  });

  it("asks before deleting, and keeps the projects and the selection when the back-end refuses", async () => {
    const { albums } = backend({ refuseDelete: true });
    render(<AppShell />);
    const cards = await screen.findAllByTestId("project-card");
    await userEvent.click(within(cards[0]).getByRole("checkbox", { name: "Select project" }));
    await userEvent.click(within(cards[1]).getByRole("checkbox", { name: "Select project" }));
    expect(screen.getByText("2 selected")).toBeTruthy();
    await userEvent.click(within(screen.getByTestId("selection-bar")).getByRole("button", { name: "Delete" }));
    const confirm = screen.getByRole("dialog", { name: "Delete projects?" });
    expect(confirm.textContent).toContain("Are you sure you want to delete 2 projects? This action cannot be undone.");
    await userEvent.click(within(confirm).getByRole("button", { name: "Delete projects" }));
    expect(screen.getAllByTestId("project-card")).toHaveLength(2);
    expect(screen.getByText("2 selected")).toBeTruthy();
    expect(albums).toHaveLength(2);
  });

  it("deletes one project after its own question and clears the selection", async () => {
    backend();
    render(<AppShell />);
    const cards = await screen.findAllByTestId("project-card");
    await userEvent.click(within(cards[1]).getByRole("checkbox", { name: "Select project" }));
    await userEvent.click(within(cards[0]).getByRole("button", { name: "Delete project" }));
    const confirm = screen.getByRole("dialog", { name: "Delete project?" });
    expect(confirm.textContent).toContain("Are you sure you want to delete this project? This action cannot be undone.");
    await userEvent.click(within(confirm).getByRole("button", { name: "Delete" }));
    expect(screen.getAllByTestId("project-card")).toHaveLength(1);
    expect(screen.queryByTestId("selection-bar")).toBeNull();
  });
});

describe("album workspace", () => {
  it("shows a missing album as not found, with the way home", async () => {
    backend();
    setActivePage("album");
    render(<AppShell />);
    expect(screen.getByText("Project not found")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Back to home" }));
    expect(pageStore.getState().activePage).toBe("home");
  });

  it("opens a new project on the culling view when its import completed before the album opened", async () => {
    backend({ folder: "/home/ana/Shoots/Small", completeBeforeOpen: true });
    render(<AppShell />);
    await userEvent.click(screen.getByRole("button", { name: "+ Create New Project" }));
    const dialog = screen.getByRole("dialog", { name: "Create New Project" });
    await userEvent.type(within(dialog).getByLabelText("Project name *"), "Small");
    await userEvent.click(within(dialog).getByRole("button", { name: "Select import folder" }));
    await userEvent.click(within(dialog).getByRole("button", { name: "Next" }));
    await userEvent.click(within(dialog).getByRole("button", { name: "Next" }));
    await userEvent.click(within(dialog).getByRole("radio", { name: /Sports Photography/ }));
    await userEvent.click(within(dialog).getByRole("button", { name: "Create Project" }));
    expect(libraryStore.getState()).toMatchObject({ activeAlbumId: "3", activeView: "cull" });
  });

  it("switches from the import banner to the culling view when the open album's import completes", async () => {
    const { shell } = backend();
    render(<AppShell />);
    await userEvent.click((await screen.findAllByRole("button", { name: "Open Wedding 2" }))[0]);
    expect(screen.getByRole("main").querySelector("[data-view]")?.getAttribute("data-view")).toBe("import");
    await act(async () => {
      shell.emit("import-progress", { albumId: 2, jobId: 5, discovered: 12, processed: 6, valid: 6, invalid: 0, phase: "metadata" });
    });
    expect(screen.getByRole("progressbar", { name: "Reading metadata" }).getAttribute("aria-valuenow")).toBe("50");
    expect(screen.getByTestId("import-counts").textContent).toBe("6 / 12 · metadata");
    await act(async () => {
      shell.emit("import-complete", { albumId: 2, jobId: 5, discovered: 12, processed: 12, valid: 12, invalid: 0 });
    });
    expect(libraryStore.getState().activeView).toBe("cull");
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(screen.getByRole("button", { name: "Toggle AI Culling sidebar" })).toBeTruthy();
  });
});
