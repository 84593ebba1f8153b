// One photo large: the loupe order (similar photos together), preview files
// fetched ahead, zoom windows or the one-to-one preview for detail, the
// filmstrip, the similar-group strip and the keys that step through them.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toAssetUrl } from "../../api/nativeClient";
import { requestZoomWindow } from "../../api/previews";
import { useStore } from "../../kit/store";
import { strings } from "../../kit/strings";
import { MiddleTruncate } from "../../kit/ui/MiddleTruncate";
import { listen, useSubscription } from "../../kit/useSubscription";
import { isEditableTarget } from "../../kit/isEditableTarget";
import type { LibraryPhoto } from "../libraryRecords";
import { libraryStore, selectActiveAlbumId, type LibraryState } from "../libraryStore";
import { photosWithIds } from "../photoOrder";
import { useLoupePreviewTiers } from "./loupePreviewTiers";
import { buildSceneGroupIndex, fileKind, loupeOrder, membersInRankOrder, type SceneGroup } from "./loupeOrder";
import { Filmstrip, GroupStrip } from "./LoupeStrips";
import type { ZoomRegion, ZoomWindow } from "./zoomGeometry";
import { ZoomPanViewer } from "./ZoomPanViewer";

const text = strings.loupe;

export const THUMBS_BEFORE = 8;
export const THUMBS_AFTER = 11;

export interface LoupeViewProps {
  photos: LibraryPhoto[];
  allPhotos?: LibraryPhoto[];
  activePhotoId: string | null;
  onActivePhotoIdChange(id: string): void;
  onBackToGrid(): void;
  sceneGroups?: readonly SceneGroup[];
  // The photo browser's thumbnail queue for the open album.
  queueThumbnails?: (paths: string[]) => void;
}

const selectFitUrls = (s: LibraryState) => s.fitUrlsByPath;
const selectOneToOneUrls = (s: LibraryState) => s.oneToOneUrlsByPath;
const selectThumbUrls = (s: LibraryState) => s.thumbUrlsByPath;
const selectCropUrls = (s: LibraryState) => s.cropViewUrlByFile;
const selectCropPaths = (s: LibraryState) => s.cropViewPathByFile;

// Loads a window's file before it replaces the one on screen, so the view
// never flashes an empty rectangle.
async function decoded(url: string): Promise<void> {
  const image = new Image();
  image.src = url;
  await image.decode();
}

// Keys a loupe listener may take: not handled yet, no modifiers, not typing.
function freeKey(e: KeyboardEvent): boolean {
  return !e.defaultPrevented && !e.ctrlKey && !e.metaKey && !e.altKey && !isEditableTarget(e.target);
}

export function LoupeView({
  photos,
  allPhotos,
  activePhotoId,
  onActivePhotoIdChange,
  onBackToGrid,
  sceneGroups,
  queueThumbnails,
}: LoupeViewProps) {
  const albumId = useStore(libraryStore, selectActiveAlbumId);
  const fitUrls = useStore(libraryStore, selectFitUrls);
  const oneToOneUrls = useStore(libraryStore, selectOneToOneUrls);
  const thumbs = useStore(libraryStore, selectThumbUrls);
  const cropUrls = useStore(libraryStore, selectCropUrls);
  const cropPaths = useStore(libraryStore, selectCropPaths);
  const tiers = useLoupePreviewTiers(albumId);

  const index = useMemo(() => buildSceneGroupIndex(sceneGroups), [sceneGroups]);
  const order = useMemo(() => loupeOrder(photos, index), [photos, index]);
  const position = useMemo(() => (activePhotoId === null ? -1 : order.findIndex((p) => p.id === activePhotoId)), [order, activePhotoId]);
  const photo =
    (activePhotoId !== null && (allPhotos?.find((p) => p.id === activePhotoId) ?? order[position])) || order[0] || null;

  const groupId = photo ? index.groupIdByPhotoId.get(photo.id) : undefined;
  const group = groupId === undefined ? undefined : index.groupsById.get(groupId);
  const groupSize = group?.members.length ?? 0;
  const memberIds = useMemo(() => (group ? membersInRankOrder(group) : []), [group]);
  const memberSet = useMemo(() => new Set(memberIds), [memberIds]);
  const members = useMemo(() => photosWithIds(allPhotos ?? photos, memberIds), [memberIds, allPhotos, photos]);

  const file = photo?.filePath ?? "";
  const cropUrl = file ? cropUrls[file] : undefined;
  const cropPath = file ? cropPaths[file] : undefined;
  const fitUrl = file ? fitUrls[file] : undefined;
  const oneToOneUrl = file ? oneToOneUrls[file] : undefined;
  const src = cropUrl ?? fitUrl ?? (file ? thumbs[file] : undefined);

  // Detail: zoom windows for JPEG and RAW until a RAW window fails, the
  // one-to-one preview for everything else.
  const [rawFailedFor, setRawFailedFor] = useState<string | null>(null);
  const kind = photo ? fileKind(photo) : "other";
  const rawFailed = rawFailedFor !== null && rawFailedFor === photo?.id;
  const usesWindows = (kind === "jpeg" || kind === "raw") && !rawFailed;
  const zoomWindowEnabled = !!cropUrl || usesWindows;
  const usesOneToOne = !cropUrl && !usesWindows;

  // Fit previews of the shown photo and its neighbours in the loupe order.
  useEffect(() => {
    if (!file) return;
    tiers.requestTiers(file, ["fit"]);
    if (position > 0) tiers.requestTiers(order[position - 1].filePath, ["fit"]);
    if (position >= 0 && position + 1 < order.length) tiers.requestTiers(order[position + 1].filePath, ["fit"]);
  }, [tiers, file, position, order, albumId]);

  useEffect(() => {
    if (!queueThumbnails || !photo) return;
    const paths: string[] = [];
    if (position >= 0) {
      const end = Math.min(order.length - 1, position + THUMBS_AFTER);
      for (let i = Math.max(0, position - THUMBS_BEFORE); i <= end; i++) paths.push(order[i].filePath);
    }
    paths.push(photo.filePath, ...members.map((m) => m.filePath));
    queueThumbnails([...new Set(paths)]);
  }, [queueThumbnails, photo?.filePath, position, order, members]);

  // Zoom windows: each request, photo change and answer bumps the counter;
  // an answer that finds the counter moved on is dropped.
  const [zoomWindow, setZoomWindow] = useState<ZoomWindow | null>(null);
  const requestSeq = useRef(0);
  const shownId = photo?.id ?? null;
  useEffect(() => {
    requestSeq.current++;
    setZoomWindow(null);
    setRawFailedFor(null);
  }, [shownId]);

  const live = useRef({ albumId, file, cropPath, cropUrl, kind, usesWindows, photoId: shownId });
  live.current = { albumId, file, cropPath, cropUrl, kind, usesWindows, photoId: shownId };

  const onNeedZoomWindow = useCallback(
    async (region: ZoomRegion | null) => {
      const seq = ++requestSeq.current;
      const now = live.current;
      const album = now.albumId === null ? NaN : Number(now.albumId);
      if (!region || !now.file || !Number.isFinite(album) || (!now.usesWindows && !now.cropUrl)) {
        setZoomWindow(null);
        return;
      }
      const unusable = () => {
        if (seq !== requestSeq.current) return;
        setZoomWindow(null);
        if (now.kind === "raw" && !now.cropUrl) {
          setRawFailedFor(now.photoId);
          tiers.requestTiers(now.file, ["oneToOne"]);
        }
      };
      try {
        const answer = await requestZoomWindow({ albumId: album, filePath: now.cropPath ?? now.file, ...region });
        if (seq !== requestSeq.current) return;
        const url = answer?.supported && answer.previewPath && answer.imageWidth > 0 ? toAssetUrl(answer.previewPath) : undefined;
        if (!url) return unusable();
        await decoded(url);
        if (seq !== requestSeq.current) return;
        const next: ZoomWindow = {
          src: url,
          x: answer.x,
          y: answer.y,
          width: answer.width,
          height: answer.height,
          imageWidth: answer.imageWidth,
          imageHeight: answer.imageHeight,
        };
        setZoomWindow((old) =>
          old && old.src === next.src && old.x === next.x && old.y === next.y && old.width === next.width && old.height === next.height
            ? old
            : next,
        );
      } catch {
        unusable();
      }
    },
    [tiers],
  );

  const onNeedOneToOne = useCallback(() => {
    if (file && !oneToOneUrls[file]) tiers.requestTiers(file, ["oneToOne"]);
  }, [tiers, file, oneToOneUrls]);

  // Left and Right through the loupe order, Escape back to the grid.
  const step = useRef({ order, position, members, memberIds, photoId: shownId, onActivePhotoIdChange, onBackToGrid });
  step.current = { order, position, members, memberIds, photoId: shownId, onActivePhotoIdChange, onBackToGrid };
  useSubscription(
    () =>
      listen(window, "keydown", (e) => {
        if (!freeKey(e)) return;
        const s = step.current;
        if (e.key === "Escape") {
          e.preventDefault();
          s.onBackToGrid();
          return;
        }
        if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
        const target = s.position + (e.key === "ArrowRight" ? 1 : -1);
        if (s.position < 0 || target < 0 || target >= s.order.length) return;
        e.preventDefault();
        s.onActivePhotoIdChange(s.order[target].id);
      }),
    [],
  );
  // Up and Down through the shown photo's group, in rank order.
  useSubscription(
    () =>
      groupSize > 1
        ? listen(window, "keydown", (e) => {
            if (!freeKey(e) || (e.key !== "ArrowUp" && e.key !== "ArrowDown")) return;
            const s = step.current;
            const at = s.photoId === null ? -1 : s.members.findIndex((m) => m.id === s.photoId);
            const target = at + (e.key === "ArrowDown" ? 1 : -1);
            if (at < 0 || target < 0 || target >= s.members.length) return;
            e.preventDefault();
            s.onActivePhotoIdChange(s.members[target].id);
          })
        : undefined,
    [groupSize > 1],
  );

  if (!photo) {
    return <div className="flex h-full items-center justify-center text-[13px] text-fg-muted">{text.noPhoto}</div>;
  }
  const caption = text.caption(photo.name, position >= 0 ? String(position + 1) : text.notInOrder, order.length);
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="loupe-view">
      <div className="flex h-7 shrink-0 items-center justify-end px-3 text-[12px] text-fg-2">
        <MiddleTruncate text={caption} tailLength={16} />
      </div>
      <div className="relative min-h-0 flex-1 bg-[#151515]">
        {groupSize > 1 && members.length > 0 && (
          <GroupStrip members={members} activeId={photo.id} thumbs={thumbs} onPick={onActivePhotoIdChange} />
        )}
        {src ? (
          <ZoomPanViewer
            photoKey={photo.id}
            src={src}
            alt={photo.name}
            photoWidth={cropUrl ? undefined : photo.width}
            photoHeight={cropUrl ? undefined : photo.height}
            oneToOneSrc={usesOneToOne ? oneToOneUrl : undefined}
            onNeedOneToOne={usesOneToOne ? onNeedOneToOne : undefined}
            zoomWindowEnabled={zoomWindowEnabled}
            zoomWindow={zoomWindow}
            onNeedZoomWindow={onNeedZoomWindow}
          />
        ) : (
          <div className="flex h-full items-center justify-center text-[12px] text-fg-muted">{text.loading}</div>
        )}
        {groupSize > 1 && (
          <span
            className="absolute right-2 top-2 rounded-full bg-black/60 px-2 py-0.5 text-[11px] text-white"
            title={text.moreSimilar(groupSize - 1)}
            aria-label={text.moreSimilar(groupSize - 1)}
          >
            {groupSize}
          </span>
        )}
      </div>
      <Filmstrip order={order} activeId={photo.id} groupMembers={memberSet} thumbs={thumbs} onPick={onActivePhotoIdChange} />
    </div>
  );
}
