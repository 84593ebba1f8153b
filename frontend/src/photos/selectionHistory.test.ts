import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { MAX_SELECTION_SNAPSHOTS, emptySelectionHistory, selection, useSelectionHistory } from "./selectionHistory";

describe("selection history", () => {
  it("keeps the last 50 snapshots: the 51st drops the oldest", () => {
    let s = emptySelectionHistory();
    for (let i = 1; i <= MAX_SELECTION_SNAPSHOTS; i++) s = selection.toggle(s, `a${i}`);
    // The empty start and 50 toggles make 51: the empty start is gone.
    expect(s.snapshots.length).toBe(MAX_SELECTION_SNAPSHOTS);
    expect(s.snapshots[0]).toEqual(["a1"]);
    while (s.position > 0) s = selection.undo(s);
    expect(s.selectedIds).toEqual(["a1"]);
    expect(selection.undo(s)).toBe(s);
  });

  it("undoes and redoes, and a new change drops what could be redone", () => {
    const ids = ["1", "2", "3"];
    let s = selection.toggle(emptySelectionHistory(), "2");
    s = selection.selectAll(s, ids);
    expect(selection.selectAll(s, ids)).toBe(s);
    s = selection.undo(s);
    expect(s.selectedIds).toEqual(["2"]);
    s = selection.redo(s);
    expect(s.selectedIds).toEqual(ids);
    s = selection.undo(s);
    s = selection.selectOnly(s, "3");
    expect([s.selectedIds, selection.redo(s)]).toEqual([["3"], s]);
    expect(selection.clear(selection.clear(s)).snapshots.length).toBe(s.snapshots.length + 1);
    // Toggling all records even when it clears.
    s = selection.toggleSelectAll(selection.selectAll(s, ids), ids);
    expect(s.selectedIds).toEqual([]);
  });

  it("drops ids the view no longer lists without recording a snapshot", () => {
    const { result, rerender } = renderHook(({ ids }) => useSelectionHistory(ids), { initialProps: { ids: ["1", "2", "3"] } });
    act(() => result.current.toggle("1"));
    act(() => result.current.toggle("3"));
    rerender({ ids: ["1", "2"] });
    expect(result.current.selectedIds).toEqual(["1"]);
    expect(result.current.allSelected).toBe(false);
    act(() => result.current.undo());
    expect(result.current.selectedIds).toEqual(["1"]);
    expect(result.current.canUndo).toBe(true);
    act(() => result.current.toggle("2"));
    expect(result.current.allSelected).toBe(true);
  });
});
