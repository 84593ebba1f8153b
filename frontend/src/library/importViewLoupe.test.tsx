import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it } from "vitest";
import { AlbumPhotoViewModeProvider } from "../kit/AlbumPhotoViewMode";
import { WorkspaceChromeProvider } from "../kit/WorkspaceChrome";
import { installFakeShell, removeFakeShell, routeCommands } from "../test/fakeShell";
import { testPhoto } from "../test/photos";
import { ImportView } from "./ImportView";
import { resetLibraryStoreForTests } from "../photos/libraryStore";

const photos = [1, 2, 3].map((id) => testPhoto(id, { captureTime: `2024:05:01 10:0${id}:00` }));

beforeEach(() => {
  resetLibraryStoreForTests();
  installFakeShell(
    routeCommands({
      "plugin:event|listen": () => 1,
      "plugin:event|unlisten": () => null,
      update_thumbnail_queue: () => null,
      request_loupe_preview_cmd: ({ request }) => ({ tier: request.tier, previewPath: null, cached: false }),
    }),
  );
});

afterEach(() => removeFakeShell());

it("double-click opens a photo in the loupe; stepping selects; Escape returns to the grid on the shown photo", () => {
  render(
    <AlbumPhotoViewModeProvider>
      <WorkspaceChromeProvider>
        <ImportView albumId="4" photos={photos} />
      </WorkspaceChromeProvider>
    </AlbumPhotoViewModeProvider>,
  );
  fireEvent.doubleClick(document.querySelector('.photo-card[data-photo-id="3"]')!);
  // Newest first: photo 3 leads the order.
  expect(screen.getByTitle("IMG_3.jpg · 1 / 3")).toBeTruthy();
  expect(document.querySelector(".photo-card")).toBeNull();

  fireEvent.keyDown(window, { key: "ArrowRight" });
  expect(screen.getByTitle("IMG_2.jpg · 2 / 3")).toBeTruthy();

  fireEvent.keyDown(window, { key: "Escape" });
  expect(screen.queryByTestId("loupe-view")).toBeNull();
  const selected = [...document.querySelectorAll('.photo-card[aria-selected="true"]')].map((c) => c.getAttribute("data-photo-id"));
  expect(selected).toEqual(["2"]);
  // The grid's arrow keys work again from the shown photo.
  fireEvent.keyDown(window, { key: "ArrowRight" });
  expect(document.querySelector('.photo-card[aria-selected="true"]')!.getAttribute("data-photo-id")).toBe("1");
});
