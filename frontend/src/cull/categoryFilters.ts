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

// The test of a category map, built once for a whole list.
export function categoryPredicate(map: CategoryFilterMap, ctx: CategoryContext): (photoId: string) => boolean {
  const tests = checkedCategories(map).map((id) => CATEGORY_TESTS[id] ?? (() => false));
  if (tests.length === 0) return () => true;
  return (photoId) => tests.some((test) => test(photoId, ctx));
}

// How many of the view's photos each category holds; duplicates count every
// duplicate of the run, shown or not.
export function categoryCounts(photoIds: readonly string[], ctx: CategoryContext): Record<string, number> {
  const selected = photoIds.filter((id) => isSelected(id, ctx)).length;
  return { "ai-selections": selected, selected, duplicates: ctx.duplicateIds.size };
}
