// The category filter map of the culling workspace and the categories it can
// test: a photo passes when no category is checked or it matches one that is.
import type { CullResultRow } from "../api/cull";

export type CategoryFilterMap = Readonly<Record<string, boolean>>;

export interface CategoryContext {
  resultsById: ReadonlyMap<string, CullResultRow>;
  duplicateIds: ReadonlySet<string>;
}

type CategoryTest = (photoId: string, ctx: CategoryContext) => boolean;

const isSelected: CategoryTest = (id, ctx) => ctx.resultsById.get(id)?.label === "selected";

const CATEGORY_TESTS: Record<string, CategoryTest> = {
  "ai-selections": isSelected,
  selected: isSelected,
  duplicates: (id, ctx) => ctx.duplicateIds.has(id),
};

export function checkedCategories(map: CategoryFilterMap): string[] {
  return Object.keys(map).filter((id) => map[id] === true);
}

export function passesCategoryFilters(photoId: string, map: CategoryFilterMap, ctx: CategoryContext): boolean {
  const checked = checkedCategories(map);
  if (checked.length === 0) return true;
  return checked.some((id) => CATEGORY_TESTS[id]?.(photoId, ctx) === true);
}

// How many of the view's photos each category holds; duplicates count every
// duplicate of the run, shown or not.
export function categoryCounts(photoIds: readonly string[], ctx: CategoryContext): Record<string, number> {
  const selected = photoIds.filter((id) => isSelected(id, ctx)).length;
  return { "ai-selections": selected, selected, duplicates: ctx.duplicateIds.size };
}
