// The survey's rules: which similar group is current, which of its members
// the user hid, which tiles show, and the texts and ranges around them.
import { groupedOrder, membersInRankOrder } from "../photos/loupe/loupeOrder";
import type { SceneGroupIndex } from "./cullList";

// Shared with the loupe's filmstrip.
export { runPosition, type RunPosition } from "../photos/loupe/loupeOrder";

// The loupe's order over the cull list's group index.
export function loupeOrder<T extends { id: string }>(photos: readonly T[], index: SceneGroupIndex): T[] {
  return groupedOrder(photos, (photoId) => index.groupOf.get(photoId));
}

// A photo outside every group is a group of itself.
export const surveyGroupKey = (index: SceneGroupIndex, photoId: string): string => {
  const group = index.groupOf.get(photoId);
  return group === undefined ? `photo:${photoId}` : `group:${group.groupId}`;
};

export function surveyMembers(index: SceneGroupIndex, photoId: string | null): readonly string[] {
  if (photoId === null) return [];
  const group = index.groupOf.get(photoId);
  return group === undefined ? [photoId] : membersInRankOrder(group);
}

export interface SurveyState {
  groupKey: string | null;
  hidden: ReadonlySet<string>;
}

export const EMPTY_SURVEY: SurveyState = { groupKey: null, hidden: new Set() };

// The current group follows the given photo; moving to another group forgets the hidden set.
export function surveyFollow(state: SurveyState, index: SceneGroupIndex, photoId: string | null): SurveyState {
  const groupKey = photoId === null ? null : surveyGroupKey(index, photoId);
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

export function surveyHeaderText(index: SceneGroupIndex, activePhotoId: string | null, shownCount: number): string {
  if (activePhotoId === null || !index.groupOf.has(activePhotoId)) return "Survey · single photo";
  return `Survey · ${shownCount} of ${surveyMembers(index, activePhotoId).length} in group`;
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

