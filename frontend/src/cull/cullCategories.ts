// The category filters after a cull: a small tree of outcomes and reasons,
// each with its test on a photo's verdict and result row, its live count and
// the way checking one touches its group.
import {
  DEFAULT_CULL_PHOTO_UI,
  exposureIssueOf,
  isBlurred,
  type CullPhotoUi,
  type CullRowSignals,
} from "./cullPhotoUi";

export type CategoryId =
  | "my-selections"
  | "ai-selections"
  | "selected"
  | "for-review"
  | "blurred"
  | "closed-eyes"
  | "low-exposure"
  | "high-exposure"
  | "borderline"
  | "rejected"
  | "duplicates"
  | "unrated";

export type CategoryMap = Readonly<Partial<Record<CategoryId, boolean>>>;
export type CategoryCounts = Record<CategoryId, number>;

export const SWATCHES = {
  green: "#4E7650",
  yellow: "#AAA800",
  blue: "#3A6EA5",
  red: "#8D3F3F",
  purple: "#814D91",
  orange: "#C47A12",
} as const;

export interface CategoryGroup {
  id: "ai-selections" | "for-review";
  label: string;
  stars: number;
  children: ReadonlyArray<{ id: CategoryId; label: string; swatch?: string }>;
}

export const CATEGORY_GROUPS: readonly CategoryGroup[] = [
  { id: "ai-selections", label: "AI Selections", stars: 5, children: [{ id: "selected", label: "Selected", swatch: SWATCHES.green }] },
  {
    id: "for-review",
    label: "For Review",
    stars: 0,
    children: [
      { id: "blurred", label: "Blurred" },
      { id: "closed-eyes", label: "Closed Eyes", swatch: SWATCHES.purple },
      { id: "low-exposure", label: "Low Exposure", swatch: SWATCHES.orange },
      { id: "high-exposure", label: "High Exposure", swatch: SWATCHES.blue },
      { id: "borderline", label: "Soft Focus" },
      { id: "rejected", label: "Rejected", swatch: SWATCHES.red },
    ],
  },
];

export const CATEGORY_LABELS: Record<CategoryId, string> = {
  "my-selections": "My Selections",
  "ai-selections": "AI Selections",
  selected: "Selected",
  "for-review": "For Review",
  blurred: "Blurred",
  "closed-eyes": "Closed Eyes",
  "low-exposure": "Low Exposure",
  "high-exposure": "High Exposure",
  borderline: "Soft Focus",
  rejected: "Rejected",
  duplicates: "Duplicates",
  unrated: "Unrated",
};

export const CATEGORY_IDS = Object.keys(CATEGORY_LABELS) as CategoryId[];

// The header bar's colour dots, each toggling one id alone.
export const COLOR_DOTS: ReadonlyArray<{ color: string; id: CategoryId }> = [
  { color: SWATCHES.green, id: "selected" },
  { color: SWATCHES.yellow, id: "for-review" },
  { color: SWATCHES.red, id: "rejected" },
  { color: SWATCHES.purple, id: "closed-eyes" },
  { color: SWATCHES.orange, id: "low-exposure" },
  { color: SWATCHES.blue, id: "high-exposure" },
];

// What a photo is judged by: its verdict, its row (if any) and the run's duplicates.
export interface CategoryInputs {
  uiById: Readonly<Record<string, CullPhotoUi>>;
  rowsByPhotoId: ReadonlyMap<string, CullRowSignals>;
  duplicateIds: ReadonlySet<string>;
}

type Test = (ui: CullPhotoUi, row: CullRowSignals | undefined, isDuplicate: boolean) => boolean;

const hasIssue = (row: CullRowSignals | undefined) =>
  isBlurred(row) || row?.hasClosedEyes === true || exposureIssueOf(row) !== null;

const TESTS: Record<CategoryId, Test> = {
  "my-selections": (ui) => ui.flag === "picked",
  "ai-selections": (ui) => ui.outcome === "selected",
  selected: (ui) => ui.outcome === "selected",
  "for-review": (ui, row) => ui.outcome === "review" || (ui.outcome === "rejected" && ui.rating > 0) || hasIssue(row),
  blurred: (_ui, row) => isBlurred(row),
  "closed-eyes": (_ui, row) => row?.hasClosedEyes === true,
  "low-exposure": (_ui, row) => exposureIssueOf(row) === "under",
  "high-exposure": (_ui, row) => exposureIssueOf(row) === "over",
  borderline: (ui, row) => ui.outcome === "review" && !hasIssue(row),
  rejected: (ui) => ui.outcome === "rejected" && ui.rating > 0,
  duplicates: (_ui, _row, isDuplicate) => isDuplicate,
  unrated: (ui) => ui.rating === 0,
};

// The ids a photo matches, each tested at most once per photo.
function matcher(inputs: CategoryInputs, photoId: string): (id: CategoryId) => boolean {
  const ui = inputs.uiById[photoId] ?? DEFAULT_CULL_PHOTO_UI;
  const row = inputs.rowsByPhotoId.get(photoId);
  const isDuplicate = inputs.duplicateIds.has(photoId);
  return (id) => TESTS[id](ui, row, isDuplicate);
}

export const checkedIds = (map: CategoryMap): CategoryId[] => CATEGORY_IDS.filter((id) => map[id] === true);

export const activeCategoryCount = (map: CategoryMap): number => checkedIds(map).length;

// The category test of a whole list, built once: true when no category is
// checked or the photo matches at least one checked.
export function categoryPredicate(map: CategoryMap, inputs: CategoryInputs): (photoId: string) => boolean {
  const checked = checkedIds(map);
  if (checked.length === 0) return () => true;
  return (photoId) => checked.some(matcher(inputs, photoId));
}

// Counts over every photo of the view; duplicates count the run's ids, shown or not.
export function categoryCounts(photoIds: readonly string[], inputs: CategoryInputs): CategoryCounts {
  const counts = Object.fromEntries(CATEGORY_IDS.map((id) => [id, 0])) as CategoryCounts;
  for (const photoId of photoIds) {
    const matches = matcher(inputs, photoId);
    for (const id of CATEGORY_IDS) {
      if (id !== "duplicates" && matches(id)) counts[id] += 1;
    }
  }
  counts.duplicates = inputs.duplicateIds.size;
  return counts;
}

const groupOf = (id: CategoryId) => CATEGORY_GROUPS.find((g) => g.children.some((c) => c.id === id));

// Checking in the tree: a group carries its children, a child sets its group
// to "all children checked"; other ids stand alone.
export function checkInTree(map: CategoryMap, id: CategoryId, value: boolean): CategoryMap {
  const next: Partial<Record<CategoryId, boolean>> = { ...map, [id]: value };
  const group = CATEGORY_GROUPS.find((g) => g.id === id);
  if (group) {
    for (const child of group.children) next[child.id] = value;
    return next;
  }
  const parent = groupOf(id);
  if (parent) next[parent.id] = parent.children.every((c) => next[c.id] === true);
  return next;
}

// The colour dots and footer toggles: the id alone, its group untouched.
export const toggleAlone = (map: CategoryMap, id: CategoryId): CategoryMap => ({ ...map, [id]: map[id] !== true });

export function isIndeterminate(map: CategoryMap, groupId: CategoryGroup["id"]): boolean {
  const group = CATEGORY_GROUPS.find((g) => g.id === groupId);
  if (!group) return false;
  const checked = group.children.filter((c) => map[c.id] === true).length;
  return checked > 0 && checked < group.children.length;
}
