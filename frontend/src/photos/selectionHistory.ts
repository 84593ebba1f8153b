// A selection of ids with undo and redo, over the ordered ids a view shows.
// Every change that alters the selection is recorded as a snapshot; at most
// MAX_SELECTION_SNAPSHOTS are kept.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

export const MAX_SELECTION_SNAPSHOTS = 50;

export interface SelectionHistoryState {
  selectedIds: string[];
  snapshots: string[][];
  position: number;
}

export const emptySelectionHistory = (): SelectionHistoryState => ({ selectedIds: [], snapshots: [[]], position: 0 });

const sameIds = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, i) => id === b[i]);

function record(state: SelectionHistoryState, selectedIds: string[]): SelectionHistoryState {
  const snapshots = [...state.snapshots.slice(0, state.position + 1), [...selectedIds]];
  while (snapshots.length > MAX_SELECTION_SNAPSHOTS) snapshots.shift();
  return { selectedIds, snapshots, position: snapshots.length - 1 };
}

// The operations as pure functions of the state and the shown ids.
export const selection = {
  toggle(state: SelectionHistoryState, id: string): SelectionHistoryState {
    const selected = state.selectedIds.includes(id)
      ? state.selectedIds.filter((x) => x !== id)
      : [...state.selectedIds, id];
    return record(state, selected);
  },
  clear(state: SelectionHistoryState): SelectionHistoryState {
    return state.selectedIds.length === 0 ? state : record(state, []);
  },
  selectOnly(state: SelectionHistoryState, id: string): SelectionHistoryState {
    return sameIds(state.selectedIds, [id]) ? state : record(state, [id]);
  },
  selectAll(state: SelectionHistoryState, ids: readonly string[]): SelectionHistoryState {
    return sameIds(state.selectedIds, ids) ? state : record(state, [...ids]);
  },
  toggleSelectAll(state: SelectionHistoryState, ids: readonly string[]): SelectionHistoryState {
    return record(state, allSelected(state, ids) ? [] : [...ids]);
  },
  undo(state: SelectionHistoryState): SelectionHistoryState {
    if (state.position <= 0) return state;
    const position = state.position - 1;
    return { ...state, position, selectedIds: [...state.snapshots[position]] };
  },
  redo(state: SelectionHistoryState): SelectionHistoryState {
    if (state.position >= state.snapshots.length - 1) return state;
    const position = state.position + 1;
    return { ...state, position, selectedIds: [...state.snapshots[position]] };
  },
  // Ids no longer shown leave the selection without a snapshot.
  prune(state: SelectionHistoryState, ids: readonly string[]): SelectionHistoryState {
    const shown = new Set(ids);
    const kept = state.selectedIds.filter((id) => shown.has(id));
    return kept.length === state.selectedIds.length ? state : { ...state, selectedIds: kept };
  },
};

export function allSelected(state: SelectionHistoryState, ids: readonly string[]): boolean {
  if (ids.length === 0) return false;
  const selected = new Set(state.selectedIds);
  return ids.every((id) => selected.has(id));
}

export interface SelectionHistory {
  selectedIds: string[];
  selectedCount: number;
  allSelected: boolean;
  canUndo: boolean;
  canRedo: boolean;
  isSelected(id: string): boolean;
  toggle(id: string): void;
  clear(): void;
  selectOnly(id: string): void;
  selectAll(): void;
  toggleSelectAll(): void;
  undo(): void;
  redo(): void;
}

// The hook a view holds: the selection over `ids`, pruned when they change.
export function useSelectionHistory(ids: readonly string[]): SelectionHistory {
  const [state, setState] = useState(emptySelectionHistory);
  const idsRef = useRef(ids);
  idsRef.current = ids;
  const idsKey = ids.join("\u0000");
  useEffect(() => {
    setState((s) => selection.prune(s, idsRef.current));
  }, [idsKey]);

  const toggle = useCallback((id: string) => setState((s) => selection.toggle(s, id)), []);
  const clear = useCallback(() => setState(selection.clear), []);
  const selectOnly = useCallback((id: string) => setState((s) => selection.selectOnly(s, id)), []);
  const selectAll = useCallback(() => setState((s) => selection.selectAll(s, idsRef.current)), []);
  const toggleSelectAll = useCallback(() => setState((s) => selection.toggleSelectAll(s, idsRef.current)), []);
  const undo = useCallback(() => setState(selection.undo), []);
  const redo = useCallback(() => setState(selection.redo), []);

  return useMemo(() => {
    const selected = new Set(state.selectedIds);
    return {
      selectedIds: state.selectedIds,
      selectedCount: state.selectedIds.length,
      allSelected: allSelected(state, ids),
      canUndo: state.position > 0,
      canRedo: state.position < state.snapshots.length - 1,
      isSelected: (id: string) => selected.has(id),
      toggle,
      clear,
      selectOnly,
      selectAll,
      toggleSelectAll,
      undo,
      redo,
    };
  }, [state, idsKey, toggle, clear, selectOnly, selectAll, toggleSelectAll, undo, redo]);
}
