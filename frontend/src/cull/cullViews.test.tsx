import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SceneGroup } from "../api/cull";
import { testPhoto } from "../test/photos";
import { installFakeShell, removeFakeShell, routeCommands } from "../test/fakeShell";
import { categoryCounts, type CategoryMap } from "./cullCategories";
import { CullCardBar, CullSaveError } from "./CullControls";
import { CullFilterPanel } from "./CullFilterViews";
import { indexSceneGroups } from "./cullList";
import { createCullOverrides } from "./cullOverrides";
import { SurveyView } from "./SurveyView";

afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

const photo = (id: string) => testPhoto(id, { name: `IMG_${id}.cr3`, filePath: `/s/IMG_${id}.cr3` });

function seeded(refuse = false) {
  installFakeShell(
    routeCommands({
      update_photo_cull_rating: () => {
        if (refuse) throw "Query returned no rows";
        return null;
      },
      update_photo_cull_color: () => null,
      update_photo_cull_flag: () => null,
    }),
  );
  const overrides = createCullOverrides(() => ({ cullRunId: "3", overwriteXmp: false }));
  overrides.syncPhase("done", ["1"], new Map([["1", { photoId: 1, rating: 3 }]]));
  return overrides;
}

describe("the card bar", () => {
  it("clears a 3 with the third star and keeps its presses from the card", async () => {
    const overrides = seeded();
    const onCardClick = vi.fn();
    render(
      <div onClick={onCardClick}>
        <CullCardBar overrides={overrides} photoId="1" />
      </div>,
    );
    expect(screen.getByRole("button", { name: "Apply 3-star rating" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Apply 3-star rating" }));
    expect(overrides.getUi("1")).toMatchObject({ rating: 0, outcome: "rejected" });
    expect(screen.getByRole("button", { name: "Apply 1-star rating" }).getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(screen.getByRole("button", { name: "Flag As Picked" }));
    expect(screen.getByRole("button", { name: "Flag As Picked" }).getAttribute("aria-pressed")).toBe("true");
    expect(onCardClick).not.toHaveBeenCalled();
    await act(() => overrides.settled());
  });

  it("sets the colour from its menu, marking the current entry", async () => {
    const overrides = seeded();
    overrides.onRatingChange("1", 5);
    render(<CullCardBar overrides={overrides} photoId="1" />);
    fireEvent.click(screen.getByRole("button", { name: "Set Color Label" }));
    const menu = screen.getByRole("menu", { name: "Set Color Label" });
    expect(within(menu).getByRole("menuitemradio", { name: /Accepted/ }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(within(menu).getByRole("menuitemradio", { name: /Review/ }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(overrides.getUi("1")).toMatchObject({ rating: 3, outcome: "review", colorLabel: "review" });
    await act(() => overrides.settled());
  });

  it("shows a refused rating going back, with the error", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const overrides = seeded(true);
    render(
      <>
        <CullCardBar overrides={overrides} photoId="1" />
        <CullSaveError overrides={overrides} />
      </>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Apply 5-star rating" }));
    expect(screen.getByRole("button", { name: "Apply 5-star rating" }).getAttribute("aria-pressed")).toBe("true");
    await act(() => overrides.settled());
    expect(screen.getByRole("button", { name: "Apply 5-star rating" }).getAttribute("aria-pressed")).toBe("false");
    expect(screen.getByRole("alert").textContent).toContain("Couldn't save the change: Query returned no rows");
  });
});

describe("the filter panel", () => {
  function Panel() {
    const [map, setMap] = useState<CategoryMap>({});
    const counts = categoryCounts([], { uiById: {}, rowsByPhotoId: new Map(), duplicateIds: new Set() });
    return (
      <CullFilterPanel onRestart={() => {}} categories={map} onCategoriesChange={setMap} counts={counts} mySelectionsCount={0} />
    );
  }

  it("checks For Review's children with it and shows it indeterminate once Blurred is unchecked", () => {
    render(<Panel />);
    const box = (id: string) => document.getElementById(`cull-filter-${id}`) as HTMLInputElement;
    fireEvent.click(box("for-review"));
    for (const id of ["blurred", "closed-eyes", "low-exposure", "high-exposure", "borderline", "rejected"]) expect(box(id).checked).toBe(true);
    expect(box("selected").checked).toBe(false);
    fireEvent.click(box("blurred"));
    expect(box("for-review").checked).toBe(false);
    expect(box("for-review").indeterminate).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Collapse For Review" }));
    expect(box("blurred")).toBeNull();
  });
});

describe("the survey", () => {
  const groups = [
    { groupId: "g", members: [1, 2, 3, 4, 5, 6, 7].map((id) => ({ photoId: id, groupRank: id })) },
  ] as unknown as SceneGroup[];
  const photos = ["1", "2", "3", "4", "5", "6", "7", "9"].map(photo);

  function Survey({ start }: { start: string }) {
    const [active, setActive] = useState<string | null>(start);
    return (
      <SurveyView
        photos={photos}
        activePhotoId={active}
        sceneIndex={indexSceneGroups(groups)}
        onActivePhotoIdChange={setActive}
        onBackToGrid={() => {}}
        cullControls={null}
      />
    );
  }

  it("hides tiles, hands the active photo on, and forgets hidden tiles in another group", () => {
    render(<Survey start="1" />);
    const header = () => screen.getByTestId("survey-header").textContent;
    expect(header()).toBe("Survey · 7 of 7 in group");
    const hide = (id: string) =>
      fireEvent.click(within(document.querySelector(`[data-testid="survey-view"] [data-photo-id="${id}"][data-active]`)!).getByRole("button", { name: "Hide from survey" }));
    hide("1");
    hide("4");
    expect(header()).toBe("Survey · 5 of 7 in group");
    expect(document.querySelector('[data-active="true"]')!.getAttribute("data-photo-id")).toBe("2");
    expect(screen.getByRole("button", { name: "Scroll survey left" })).toHaveProperty("disabled", true);

    const strip = screen.getByRole("listbox", { name: "Project filmstrip" });
    fireEvent.click(within(strip).getByRole("option", { name: "IMG_9.cr3" }));
    expect(header()).toBe("Survey · single photo");
    fireEvent.click(within(strip).getByRole("option", { name: "IMG_1.cr3" }));
    expect(header()).toBe("Survey · 7 of 7 in group");
  });

  it("leaves the active photo when the last tile is hidden", () => {
    render(<Survey start="9" />);
    fireEvent.click(screen.getByRole("button", { name: "Hide from survey" }));
    expect(screen.getByText("No photos in this survey group.")).toBeTruthy();
    const strip = screen.getByRole("listbox", { name: "Project filmstrip" });
    expect(within(strip).getByRole("option", { name: "IMG_9.cr3" }).getAttribute("aria-selected")).toBe("true");
  });
});
