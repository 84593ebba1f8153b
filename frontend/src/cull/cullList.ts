// The photo list the culling workspace hands the browser: filters, search,
// person, sort, then flat or grouped, with each scene group collapsed to one
// representative in the grouped form. Pure functions of their inputs.
import type { SceneGroup, SceneGroupMember } from "../api/cull";
import type { GroupMeta } from "../photos/browser/PhotoGrid";
import type { LibraryPhoto } from "../photos/libraryRecords";
import { filterPhotosBySearch, sortPhotos } from "../photos/photoOrder";
import { strings } from "../kit/strings";
import { checkedIds, type CategoryMap } from "./cullCategories";
import type { CullPhase } from "./cullSession";

export type { GroupMeta };

export type DuplicatesViewMode = "grouped" | "individual";

// Each grouped photo's group and member record, by photo id (decimal text).
export interface SceneGroupIndex {
  groupOf: ReadonlyMap<string, SceneGroup>;
  memberOf: ReadonlyMap<string, SceneGroupMember>;
}

export function indexSceneGroups(groups: readonly SceneGroup[]): SceneGroupIndex {
  const groupOf = new Map<string, SceneGroup>();
  const memberOf = new Map<string, SceneGroupMember>();
  for (const group of groups) {
    for (const member of group.members) {
      const id = String(member.photoId);
      groupOf.set(id, group);
      memberOf.set(id, member);
    }
  }
  return { groupOf, memberOf };
}

export interface CullListInputs {
  photos: readonly LibraryPhoto[];
  phase: CullPhase;
  // The category and header filters together; asked only in phase "done".
  passesFilters(photo: LibraryPhoto): boolean;
  categoryFilters: CategoryMap;
  headerFiltersActive: boolean;
  duplicatesViewMode: DuplicatesViewMode;
  searchQuery: string;
  // The chosen person's photo ids once loaded; null while none is chosen or loading.
  personPhotoIds: ReadonlySet<string> | null;
  personFilterSet: boolean;
  sceneGroups: readonly SceneGroup[];
  sceneIndex: SceneGroupIndex;
  sortField: string;
  sortReverse: boolean;
  ratingOf(photo: LibraryPhoto): number | undefined;
}

export interface CullList {
  // Filtered, searched, narrowed to the person and sorted: what the loupe,
  // the survey and the export step through.
  sorted: LibraryPhoto[];
  grid: LibraryPhoto[];
  groupMeta: Readonly<Record<string, GroupMeta>>;
  grouped: boolean;
}

const NO_META: Readonly<Record<string, GroupMeta>> = {};

function singleton(photo: LibraryPhoto): GroupMeta {
  return { groupId: `singleton_${photo.id}`, groupSize: 1 };
}

function metaOf(group: SceneGroup): GroupMeta {
  return { groupId: group.groupId, groupSize: group.members.length };
}

// Flat when anything narrows the list, except the duplicates category alone
// in its grouped view; grouped only once a run with scene groups is shown.
export function isGroupedList(inputs: Pick<CullListInputs, "phase" | "categoryFilters" | "headerFiltersActive" | "duplicatesViewMode" | "searchQuery" | "personFilterSet" | "sceneGroups">): boolean {
  if (inputs.phase !== "done" || inputs.sceneGroups.length === 0) return false;
  const checked = checkedIds(inputs.categoryFilters);
  const others = inputs.headerFiltersActive || inputs.personFilterSet || inputs.searchQuery.trim() !== "";
  if (!others && checked.length === 1 && checked[0] === "duplicates" && inputs.duplicatesViewMode === "grouped") return true;
  return !others && checked.length === 0;
}

// Each group once, at the place of its best-ranked member still in the list.
function groupList(list: readonly LibraryPhoto[], index: SceneGroupIndex): { grid: LibraryPhoto[]; meta: Record<string, GroupMeta> } {
  const representative = new Map<SceneGroup, { id: string; rank: number }>();
  for (const photo of list) {
    const group = index.groupOf.get(photo.id);
    if (!group) continue;
    const rank = index.memberOf.get(photo.id)!.groupRank;
    const best = representative.get(group);
    if (!best || rank < best.rank) representative.set(group, { id: photo.id, rank });
  }
  const grid: LibraryPhoto[] = [];
  const meta: Record<string, GroupMeta> = {};
  for (const photo of list) {
    const group = index.groupOf.get(photo.id);
    if (!group) {
      grid.push(photo);
      meta[photo.id] = singleton(photo);
    } else if (representative.get(group)!.id === photo.id) {
      grid.push(photo);
      meta[photo.id] = metaOf(group);
    }
  }
  return { grid, meta };
}

export function buildCullList(inputs: CullListInputs): CullList {
  const done = inputs.phase === "done";
  let list: readonly LibraryPhoto[] = done ? inputs.photos.filter((p) => inputs.passesFilters(p)) : inputs.photos;
  list = filterPhotosBySearch(list as LibraryPhoto[], inputs.searchQuery);
  const person = inputs.personPhotoIds;
  if (person) list = list.filter((p) => person.has(p.id));
  const sorted = sortPhotos(list as LibraryPhoto[], {
    field: inputs.sortField,
    reverse: inputs.sortReverse,
    getRating: (p) => inputs.ratingOf(p) ?? 0,
  });

  if (isGroupedList(inputs)) {
    const { grid, meta } = groupList(sorted, inputs.sceneIndex);
    return { sorted, grid, groupMeta: meta, grouped: true };
  }
  const individualDuplicates = inputs.categoryFilters.duplicates === true && inputs.duplicatesViewMode === "individual";
  if (!done || inputs.sceneGroups.length === 0 || individualDuplicates) {
    return { sorted, grid: sorted, groupMeta: NO_META, grouped: false };
  }
  const meta: Record<string, GroupMeta> = {};
  for (const group of inputs.sceneGroups) {
    const groupMeta = metaOf(group);
    for (const member of group.members) meta[String(member.photoId)] = groupMeta;
  }
  return { sorted, grid: sorted, groupMeta: meta, grouped: false };
}

// The photo to focus when the grid is shown again: the previous one while it
// is in the grid, else the first of its scene group that is, else the first.
export function focusInGrid(previous: string | null, grid: readonly LibraryPhoto[], index: SceneGroupIndex): string | null {
  if (grid.length === 0) return null;
  const inGrid = new Set(grid.map((p) => p.id));
  if (previous !== null && inGrid.has(previous)) return previous;
  const group = previous === null ? undefined : index.groupOf.get(previous);
  if (group) {
    const ordered = [...group.members].sort((a, b) => a.groupRank - b.groupRank || a.photoId - b.photoId);
    const first = ordered.find((m) => inGrid.has(String(m.photoId)));
    if (first) return String(first.photoId);
  }
  return grid[0].id;
}

export function cullCountText(albumCount: number, filteredCount: number, selectedCount: number): string {
  const text = strings.cull;
  if (selectedCount > 0 && filteredCount < albumCount) return text.countSelectedOf(selectedCount, filteredCount, albumCount);
  if (selectedCount > 0) return text.countOf(selectedCount, albumCount);
  if (filteredCount < albumCount) return text.countOf(filteredCount, albumCount);
  return text.countAll(albumCount);
}

// The files an export sends: the filtered, sorted list (before grouping),
// only its selected photos when there is a selection; photos without a
// file are skipped.
export function exportPhotoPaths(sorted: readonly LibraryPhoto[], selectedIds: readonly string[]): string[] {
  const selected = new Set(selectedIds);
  const chosen = selected.size > 0 ? sorted.filter((p) => selected.has(p.id)) : sorted;
  return chosen.map((p) => p.filePath).filter((path) => path !== "");
}
