import { render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { AlbumPhotoViewModeProvider } from "../../kit/AlbumPhotoViewMode";
import { WorkspaceChromeProvider } from "../../kit/WorkspaceChrome";
import { testPhoto } from "../../test/photos";
import { resetLibraryStoreForTests } from "../libraryStore";
import { PhotoBrowser, type PhotoBrowserProps } from "./PhotoBrowser";

const photo = (id: string) => testPhoto(id);

function renderBrowser(props: Partial<PhotoBrowserProps> & { children?: ReactNode }) {
  return render(
    <AlbumPhotoViewModeProvider>
      <WorkspaceChromeProvider>
        <PhotoBrowser photoTitle="Imported photos" photos={[photo("1"), photo("2")]} {...props} />
      </WorkspaceChromeProvider>
    </AlbumPhotoViewModeProvider>,
  );
}

beforeEach(() => resetLibraryStoreForTests());
afterEach(() => resetLibraryStoreForTests());

describe("photo browser frame", () => {
  it("titles the grid with the number of grid photos", () => {
    const { unmount } = renderBrowser({});
    expect(screen.getByText("2 previews")).toBeTruthy();
    unmount();
    renderBrowser({ gridPhotos: [photo("2")] });
    expect(screen.getByText("1 preview")).toBeTruthy();
    expect(document.querySelectorAll(".photo-card")).toHaveLength(1);
  });

  it("shows the view's loupe for the active photo, found in all photos first, in place of the header and grid", () => {
    const seen: string[] = [];
    renderBrowser({
      photoMode: "single",
      activePhotoId: "9",
      allPhotos: [photo("9")],
      renderPhotoView: (mode, active) => {
        seen.push(`${mode}:${active.id}`);
        return <div>the loupe</div>;
      },
    });
    expect(screen.getByText("the loupe")).toBeTruthy();
    expect(seen).toContain("loupe:9");
    expect(screen.queryByText("2 previews")).toBeNull();
    expect(document.querySelector(".photo-grid")).toBeNull();
  });

  it("falls back to the grid without an active photo, and shows the default aside only with children", () => {
    const { unmount } = renderBrowser({ photoMode: "loupe", renderPhotoView: () => <div>the loupe</div>, asideTitle: "Details" });
    expect(screen.queryByText("the loupe")).toBeNull();
    expect(screen.queryByText("Details")).toBeNull();
    unmount();
    renderBrowser({ asideTitle: "Details", asideDescription: "About the shoot", children: <p>aside body</p> });
    expect(screen.getByText("Details")).toBeTruthy();
    expect(screen.getByText("aside body")).toBeTruthy();
  });

  it("hides a given aside on request and replaces the header by the view's own", () => {
    renderBrowser({ rightAside: <aside>right</aside>, hideRightAside: true, leftAside: <aside>left</aside>, mainHeader: <div>own header</div> });
    expect(screen.queryByText("right")).toBeNull();
    expect(screen.getByText("left")).toBeTruthy();
    expect(screen.getByText("own header")).toBeTruthy();
    expect(screen.queryByText("2 previews")).toBeNull();
  });
});
