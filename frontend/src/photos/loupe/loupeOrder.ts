// The order the loupe (and the survey) step through: similar photos kept
// together in their group's rank order, every other photo where it stands.
import type { LibraryPhoto } from "../libraryRecords";

export interface SceneGroupMember {
  photoId: string | number;
  groupRank?: number | null;
}

export interface SceneGroup {
  groupId: string | number;
  members: SceneGroupMember[];
}

export interface SceneGroupIndex {
  groupsById: ReadonlyMap<string, SceneGroup>;
  groupIdByPhotoId: ReadonlyMap<string, string>;
}

const rankOf = (rank: number | null | undefined) => (typeof rank === "number" && Number.isFinite(rank) ? rank : Infinity);

function compareIds(a: string, b: string): number {
  const na = Number(a);
  const nb = Number(b);
  if (a.trim() !== "" && b.trim() !== "" && Number.isFinite(na) && Number.isFinite(nb) && na !== nb) return na - nb;
  return a < b ? -1 : a > b ? 1 : 0;
}

export function buildSceneGroupIndex(groups: readonly SceneGroup[] | null | undefined): SceneGroupIndex {
  const groupsById = new Map<string, SceneGroup>();
  const groupIdByPhotoId = new Map<string, string>();
  for (const group of groups ?? []) {
    const id = String(group.groupId);
    groupsById.set(id, group);
    for (const member of group.members) groupIdByPhotoId.set(String(member.photoId), id);
  }
  return { groupsById, groupIdByPhotoId };
}

const ranked = new WeakMap<SceneGroup, readonly string[]>();

// A group's member ids by rank (missing ranks last), then by id; kept per
// group, as the survey asks for them at every step.
export function membersInRankOrder(group: SceneGroup): readonly string[] {
  let ids = ranked.get(group);
  if (!ids) {
    ids = [...group.members]
      .sort((a, b) => rankOf(a.groupRank) - rankOf(b.groupRank) || compareIds(String(a.photoId), String(b.photoId)))
      .map((m) => String(m.photoId));
    ranked.set(group, ids);
  }
  return ids;
}

export function loupeOrder<T extends { id: string }>(photos: readonly T[], index: SceneGroupIndex): T[] {
  return groupedOrder(photos, (photoId) => {
    const groupId = index.groupIdByPhotoId.get(photoId);
    return groupId === undefined ? undefined : index.groupsById.get(groupId);
  });
}

// Photos of a group together at the place of the first one met, in rank
// order; photos outside any group where they stand.
export function groupedOrder<T extends { id: string }>(
  photos: readonly T[],
  groupOf: (photoId: string) => SceneGroup | undefined,
): T[] {
  const byId = new Map(photos.map((p) => [p.id, p]));
  const emitted = new Set<SceneGroup>();
  const order: T[] = [];
  for (const photo of photos) {
    const group = groupOf(photo.id);
    if (group === undefined) {
      order.push(photo);
      continue;
    }
    if (emitted.has(group)) continue;
    emitted.add(group);
    for (const memberId of membersInRankOrder(group)) {
      const member = byId.get(memberId);
      if (member) order.push(member);
    }
  }
  return order;
}

const RAW_EXTENSIONS = new Set(
  "dng crw cr2 cr3 nef nrw arw srf sr2 raf orf rw2 pef ptx srw x3f rwl mrw erf 3fr fff iiq kdc dcr mos mef bay raw ari".split(" "),
);

export type FileKind = "jpeg" | "raw" | "other";

export function fileKind(photo: Pick<LibraryPhoto, "format" | "filePath">): FileKind {
  let kind = photo.format?.trim().toLowerCase().replace(/^\./, "");
  if (!kind) {
    const name = photo.filePath.split(/[\\/]/).pop() ?? "";
    const dot = name.lastIndexOf(".");
    kind = dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
  }
  if (kind === "jpg" || kind === "jpeg") return "jpeg";
  return RAW_EXTENSIONS.has(kind) ? "raw" : "other";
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
