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

// A group's member ids by rank (missing ranks last), then by id.
export function membersInRankOrder(group: SceneGroup): string[] {
  return [...group.members]
    .sort((a, b) => rankOf(a.groupRank) - rankOf(b.groupRank) || compareIds(String(a.photoId), String(b.photoId)))
    .map((m) => String(m.photoId));
}

export function loupeOrder(photos: readonly LibraryPhoto[], index: SceneGroupIndex): LibraryPhoto[] {
  const gathered = new Map<string, LibraryPhoto[]>();
  for (const photo of photos) {
    const groupId = index.groupIdByPhotoId.get(photo.id);
    if (groupId === undefined) continue;
    const list = gathered.get(groupId);
    if (list) list.push(photo);
    else gathered.set(groupId, [photo]);
  }
  for (const [groupId, list] of gathered) {
    const ranks = new Map<string, number>();
    for (const m of index.groupsById.get(groupId)?.members ?? []) ranks.set(String(m.photoId), rankOf(m.groupRank));
    list.sort((a, b) => (ranks.get(a.id) ?? Infinity) - (ranks.get(b.id) ?? Infinity) || compareIds(a.id, b.id));
  }
  const out: LibraryPhoto[] = [];
  const emitted = new Set<string>();
  for (const photo of photos) {
    const groupId = index.groupIdByPhotoId.get(photo.id);
    if (groupId === undefined) {
      out.push(photo);
    } else if (!emitted.has(groupId)) {
      emitted.add(groupId);
      out.push(...gathered.get(groupId)!);
    }
  }
  return out;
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
