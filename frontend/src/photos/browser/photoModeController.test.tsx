import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useEffect, useState } from "react";
import { describe, expect, it } from "vitest";
import { AlbumPhotoViewModeProvider, useAlbumPhotoViewMode } from "../../kit/AlbumPhotoViewMode";
import { modeRequestTarget, usePhotoModeController } from "./photoModeController";
import { PhotoViewModeBar } from "./PhotoViewModeBar";

// Listed ids are "1" to "3"; "g" stands for a grouped photo whose best listed member is "2".
const resolve = (id: string | null) => (id === null ? null : ["1", "2", "3"].includes(id) ? id : id === "g" ? "2" : "1");

describe("the photo a loupe or survey request shows", () => {
  it.each([
    ["from the grid, the focused photo", "grid", "3", "1", "1"],
    ["from the grid, nothing without a focused photo", "grid", "3", null, null],
    ["from the loupe, the shown photo before the focused one", "loupe", "3", "1", "3"],
    ["from the loupe, the focused photo when none is shown", "loupe", null, "1", "1"],
    ["an unlisted grouped photo resolved to its group's best listed member", "survey", "g", null, "2"],
    ["an unlisted photo resolved to the first listed one", "grid", null, "99", "1"],
  ] as const)("%s", (_, mode, active, focused, expected) => {
    expect(modeRequestTarget(mode, active, focused, resolve)).toBe(expected);
  });
});

function Harness({ initialFocus, survey = false }: { initialFocus: string | null; survey?: boolean }) {
  const [focused, setFocused] = useState<string | null>(initialFocus);
  const viewMode = useAlbumPhotoViewMode();
  const { setSurveyEnabled } = viewMode;
  useEffect(() => setSurveyEnabled(survey), [setSurveyEnabled, survey]);
  const modes = usePhotoModeController({ getFocusedPhotoId: () => focused, resolveToVisibleId: resolve, onEnsureFocus: setFocused });
  return (
    <>
      <PhotoViewModeBar />
      <output>{`${modes.photoMode} active=${modes.activePhotoId} focused=${focused}`}</output>
      <button type="button" onClick={() => modes.setActivePhotoId("g")}>
        show grouped
      </button>
      <button type="button" onClick={() => viewMode.requestMode("loupe")}>
        menu loupe
      </button>
    </>
  );
}

const mount = (initialFocus: string | null, survey?: boolean) =>
  render(
    <AlbumPhotoViewModeProvider>
      <Harness initialFocus={initialFocus} survey={survey} />
    </AlbumPhotoViewModeProvider>,
  );
const state = () => screen.getByRole("status").textContent;

describe("photo mode buttons and controller", () => {
  it("opens the loupe on the focused photo and returns to the grid focused on the shown photo's listed stand-in", async () => {
    mount("3");
    const bar = screen.getByRole("toolbar", { name: "Photo view mode" });
    expect(bar).toBeTruthy();
    expect(screen.getByRole("button", { name: "Grid view" }).getAttribute("aria-pressed")).toBe("true");
    await userEvent.click(screen.getByRole("button", { name: "Loupe view" }));
    expect(state()).toBe("loupe active=3 focused=3");
    expect(screen.getByRole("button", { name: "Loupe view" }).getAttribute("aria-pressed")).toBe("true");
    await userEvent.click(screen.getByRole("button", { name: "show grouped" }));
    await userEvent.click(screen.getByRole("button", { name: "Grid view" }));
    expect(state()).toBe("grid active=g focused=2");
  });

  it("does nothing on a loupe request with no photo to show", async () => {
    mount(null);
    await userEvent.click(screen.getByRole("button", { name: "menu loupe" }));
    expect(state()).toBe("grid active=null focused=null");
  });

  it("keeps survey off until scene groups exist, then opens it on the focused photo", async () => {
    const { unmount } = mount("2");
    const off = screen.getByRole("button", { name: "No scene groups yet" }) as HTMLButtonElement;
    expect(off.disabled).toBe(true);
    unmount();
    mount("2", true);
    await userEvent.click(screen.getByRole("button", { name: "Survey mode" }));
    expect(state()).toBe("survey active=2 focused=2");
  });
});
