import { describe, expect, it } from "vitest";
import { isEditableTarget } from "../kit/isEditableTarget";
import { actionForKey, bindingsOf, isKnownPresetId, presetById, shortcutGroups } from "./shortcutPresets";

const press = (key: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean }> = {}) => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  ...mods,
});

describe("preset key matching", () => {
  it("finds the action of a key per preset", () => {
    const lightroom = presetById("lightroom-classic");
    const mechanic = presetById("photo-mechanic");
    const cases: Array<[typeof lightroom, ReturnType<typeof press>, string | undefined]> = [
      [mechanic, press("e"), undefined],
      [mechanic, press("t"), "flag-toggle"],
      [lightroom, press("E"), "enlarge"],
      [lightroom, press("Enter"), "enlarge"],
      [lightroom, press("1", { ctrlKey: true }), undefined],
      [lightroom, press("x", { metaKey: true }), undefined],
      [lightroom, press("n", { altKey: true }), undefined],
      [lightroom, press(" "), "zoom"],
      [lightroom, press("3"), "rate-3"],
      [lightroom, press("enter"), undefined],
    ];
    for (const [preset, keyPress, want] of cases) expect(actionForKey(preset, keyPress), `${preset.id} ${keyPress.key}`).toBe(want);
  });

  it("resolves unknown ids to the default preset and lists bindings in order", () => {
    expect(isKnownPresetId("photo-mechanic")).toBe(true);
    expect(isKnownPresetId("gimp")).toBe(false);
    expect(presetById("gimp").id).toBe("lightroom-classic");
    expect(bindingsOf(presetById("lightroom-classic"), "enlarge").map((k) => k.label)).toEqual(["E", "⏎"]);
    expect(shortcutGroups.flatMap((g) => g.actions)).toEqual(presetById("photo-mechanic").bindings.map((b) => b.action));
  });
});

describe("isEditableTarget", () => {
  it("is true for text entry and whatever sits inside an editable element", () => {
    const editable = document.createElement("div");
    editable.setAttribute("contenteditable", "true");
    const inside = document.createElement("span");
    editable.append(inside);
    const notEditable = document.createElement("div");
    notEditable.setAttribute("contenteditable", "false");
    for (const tag of ["input", "textarea", "select"]) expect(isEditableTarget(document.createElement(tag)), tag).toBe(true);
    expect(isEditableTarget(inside)).toBe(true);
    expect(isEditableTarget(notEditable)).toBe(false);
    expect(isEditableTarget(document.createElement("button"))).toBe(false);
    expect(isEditableTarget(window)).toBe(false);
    expect(isEditableTarget(null)).toBe(false);
  });
});
