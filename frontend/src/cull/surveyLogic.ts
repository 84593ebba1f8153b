// The survey's rules: which similar group is current, which of its members
// the user hid, which tiles show, and the texts and ranges around them.

export interface SceneGroupMemberRef {
  photoId: number | string;
  groupRank?: number | null;
}

export interface SceneGroupRef {
  groupId: number | string;
  members: readonly SceneGroupMemberRef[];
}

export interface SceneGroupLookup {
  groupIdByPhotoId: ReadonlyMap<string, string>;
  // Members' photo ids in rank order (then by numeric id), per group id.
  membersByGroupId: ReadonlyMap<string, readonly string[]>;
}

const rankOf = (m: SceneGroupMemberRef) =>
  typeof m.groupRank === "number" && Number.isFinite(m.groupRank) ? m.groupRank : Number.POSITIVE_INFINITY;

export function indexSceneGroups(groups: readonly SceneGroupRef[]): SceneGroupLookup {
  const groupIdByPhotoId = new Map<string, string>();
  const membersByGroupId = new Map<string, string[]>();
  for (const group of groups) {
    const groupId = String(group.groupId);
    const members = [...group.members]
      .sort((a, b) => rankOf(a) - rankOf(b) || Number(a.photoId) - Number(b.photoId))
      .map((m) => String(m.photoId));
    membersByGroupId.set(groupId, members);
    for (const photoId of members) groupIdByPhotoId.set(photoId, groupId);
  }
  return { groupIdByPhotoId, membersByGroupId };
}

// Photos of a group together at the place of the first one met, in rank
// order; photos outside any group where they stand.
export function loupeOrder<T extends { id: string }>(photos: readonly T[], lookup: SceneGroupLookup): T[] {
  const byId = new Map(photos.map((p) => [p.id, p]));
  const emitted = new Set<string>();
  const order: T[] = [];
  for (const photo of photos) {
    const groupId = lookup.groupIdByPhotoId.get(photo.id);
    if (groupId === undefined) {
      order.push(photo);
      continue;
    }
    if (emitted.has(groupId)) continue;
    emitted.add(groupId);
    for (const memberId of lookup.membersByGroupId.get(groupId) ?? []) {
      const member = byId.get(memberId);
      if (member) order.push(member);
    }
  }
  return order;
}

// A photo outside every group is a group of itself.
export const surveyGroupKey = (lookup: SceneGroupLookup, photoId: string): string => {
  const groupId = lookup.groupIdByPhotoId.get(photoId);
  return groupId === undefined ? `photo:${photoId}` : `group:${groupId}`;
};

export function surveyMembers(lookup: SceneGroupLookup, photoId: string | null): readonly string[] {
  if (photoId === null) return [];
  const groupId = lookup.groupIdByPhotoId.get(photoId);
  return groupId === undefined ? [photoId] : (lookup.membersByGroupId.get(groupId) ?? [photoId]);
}

export interface SurveyState {
  groupKey: string | null;
  hidden: ReadonlySet<string>;
}

export const EMPTY_SURVEY: SurveyState = { groupKey: null, hidden: new Set() };

// The current group follows the given photo; moving to another group forgets the hidden set.
export function surveyFollow(state: SurveyState, lookup: SceneGroupLookup, photoId: string | null): SurveyState {
  const groupKey = photoId === null ? null : surveyGroupKey(lookup, photoId);
  return groupKey === state.groupKey ? state : { groupKey, hidden: new Set() };
}

export function shownTiles(members: readonly string[], hidden: ReadonlySet<string>, inList: ReadonlySet<string>): string[] {
  return members.filter((id) => !hidden.has(id) && inList.has(id));
}

// Hiding a tile changes no verdict; when it was the active photo, the best
// ranked remaining member becomes active (or the active photo stays).
export function hideFromSurvey(
  state: SurveyState,
  members: readonly string[],
  inList: ReadonlySet<string>,
  photoId: string,
  activePhotoId: string | null,
): { state: SurveyState; activePhotoId: string | null } {
  const hidden = new Set(state.hidden).add(photoId);
  let active = activePhotoId;
  if (photoId === activePhotoId) active = shownTiles(members, hidden, inList)[0] ?? activePhotoId;
  return { state: { ...state, hidden }, activePhotoId: active };
}

export function surveyHeaderText(lookup: SceneGroupLookup, activePhotoId: string | null, shownCount: number): string {
  if (activePhotoId === null || !lookup.groupIdByPhotoId.has(activePhotoId)) return "Survey · single photo";
  return `Survey · ${shownCount} of ${surveyMembers(lookup, activePhotoId).length} in group`;
}

// A tile's caption: the name without its last extension (the whole name when
// that leaves nothing) and the extension in capitals.
export function tileCaption(name: string): { base: string; ext: string | null } {
  const dot = name.lastIndexOf(".");
  if (dot < 0) return { base: name, ext: null };
  const base = name.slice(0, dot);
  return { base: base === "" ? name : base, ext: name.slice(dot + 1).toUpperCase() };
}

// The window of the loupe order whose thumbnails are queued around the active photo.
export function thumbnailWindow<T extends { id: string }>(order: readonly T[], activePhotoId: string | null): T[] {
  const at = order.findIndex((p) => p.id === activePhotoId);
  if (at < 0) return [];
  return order.slice(Math.max(0, at - 12), at + 16);
}

export type RunPosition = "single" | "first" | "middle" | "last" | null;

// Where a filmstrip tile sits in the outlined run of the current group.
export function runPosition(order: readonly { id: string }[], index: number, members: ReadonlySet<string>): RunPosition {
  if (!members.has(order[index].id)) return null;
  const before = index > 0 && members.has(order[index - 1].id);
  const after = index + 1 < order.length && members.has(order[index + 1].id);
  if (before && after) return "middle";
  if (before) return "last";
  if (after) return "first";
  return "single";
}
