// Asks the back-end for the fit and one-to-one preview files of the photos
// the loupe shows and keeps their addresses in the library store. A fit
// preview that is not cached yet is announced later by "loupe-preview-ready".
import { isNativeShellAvailable, toAssetUrl } from "../../api/nativeClient";
import {
  LOUPE_PREVIEW_READY_EVENT,
  requestLoupePreview,
  type LoupePreviewReadyPayload,
  type LoupeTier,
} from "../../api/previews";
import { useNativeEvent } from "../../kit/useNativeEvent";
import { useEffect, useMemo } from "react";
import { libraryStore, setFitUrls, setOneToOneUrls } from "../libraryStore";
import { prefetchImage } from "./prefetchImage";

// How long a fit request answered without a file waits for its event before
// asking again, and how often it asks again: a lost event must not leave the
// loupe on the thumbnail for the whole visit.
export const FIT_EVENT_WAIT_MS = 8000;
export const FIT_REASKS = 3;

const keyOf = (tier: LoupeTier, file: string) => `${tier}:${file}`;

function storedUrl(tier: LoupeTier, file: string): string | undefined {
  const s = libraryStore.getState();
  return (tier === "fit" ? s.fitUrlsByPath : s.oneToOneUrlsByPath)[file];
}

function store(tier: LoupeTier, file: string, url: string): void {
  prefetchImage(url);
  (tier === "fit" ? setFitUrls : setOneToOneUrls)({ [file]: url });
}

export class LoupePreviewTiers {
  private albumId: string | null = null;
  // Bumped with the album: answers for an earlier album are dropped.
  private generation = 0;
  private readonly inFlight = new Set<string>();
  private readonly waits = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly reasks = new Map<string, number>();
  private batch: Record<LoupeTier, Record<string, string>> = { fit: {}, oneToOne: {} };
  private frame: number | null = null;

  setAlbum(albumId: string | null): void {
    if (albumId === this.albumId) return;
    this.albumId = albumId;
    this.generation++;
    this.inFlight.clear();
    this.reasks.clear();
    for (const timer of this.waits.values()) clearTimeout(timer);
    this.waits.clear();
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
    this.batch = { fit: {}, oneToOne: {} };
  }

  dispose(): void {
    this.setAlbum(null);
  }

  requestTiers(file: string | undefined, tiers: readonly LoupeTier[]): void {
    const albumId = this.albumId === null ? NaN : Number(this.albumId);
    if (!file || this.albumId === null || this.albumId.trim() === "" || !Number.isFinite(albumId)) return;
    if (!isNativeShellAvailable()) return;
    for (const tier of tiers) {
      const known = storedUrl(tier, file);
      if (known) {
        prefetchImage(known);
        continue;
      }
      const key = keyOf(tier, file);
      if (this.inFlight.has(key)) continue;
      this.inFlight.add(key);
      void this.ask(albumId, file, tier, key);
    }
  }

  private async ask(albumId: number, file: string, tier: LoupeTier, key: string): Promise<void> {
    const generation = this.generation;
    try {
      const answer = await requestLoupePreview(albumId, file, tier);
      if (generation !== this.generation) return;
      if (!answer?.previewPath) {
        if (tier === "fit") this.awaitEvent(key, file);
        else this.inFlight.delete(key);
        return;
      }
      this.settle(key);
      const url = toAssetUrl(answer.previewPath);
      if (url) store(answer.tier === "fit" ? "fit" : "oneToOne", file, url);
    } catch {
      // Reported by the invoke wrapper; the next need asks again.
      if (generation === this.generation) this.settle(key);
    }
  }

  private awaitEvent(key: string, file: string): void {
    clearTimeout(this.waits.get(key));
    this.waits.set(
      key,
      setTimeout(() => {
        this.waits.delete(key);
        this.inFlight.delete(key);
        const asked = this.reasks.get(key) ?? 0;
        if (asked >= FIT_REASKS) {
          this.reasks.delete(key);
          return;
        }
        this.reasks.set(key, asked + 1);
        this.requestTiers(file, ["fit"]);
      }, FIT_EVENT_WAIT_MS),
    );
  }

  private settle(key: string): void {
    this.inFlight.delete(key);
    this.reasks.delete(key);
    clearTimeout(this.waits.get(key));
    this.waits.delete(key);
  }

  // The fit workers announce every photo of an import: addresses are written
  // to the store once per frame, and only the files this view asked for are
  // loaded ahead (loading thousands of previews would fill the image cache).
  handleReady(payload: LoupePreviewReadyPayload): void {
    if (this.albumId === null || String(payload.albumId) !== this.albumId) return;
    const tier: LoupeTier = payload.tier === "fit" ? "fit" : "oneToOne";
    const key = keyOf(tier, payload.filePath);
    const asked = this.inFlight.has(key);
    this.settle(key);
    const url = toAssetUrl(payload.previewPath);
    if (!url || !payload.filePath) return;
    if (asked) prefetchImage(url);
    this.batch[tier][payload.filePath] = url;
    this.frame ??= requestAnimationFrame(() => this.flush());
  }

  private flush(): void {
    this.frame = null;
    const batch = this.batch;
    this.batch = { fit: {}, oneToOne: {} };
    setFitUrls(batch.fit);
    setOneToOneUrls(batch.oneToOne);
  }
}

// One per view, bound to the open album and listening while the view lives.
export function useLoupePreviewTiers(albumId: string | null): LoupePreviewTiers {
  const tiers = useMemo(() => new LoupePreviewTiers(), []);
  useEffect(() => {
    tiers.setAlbum(albumId);
    return () => tiers.dispose();
  }, [tiers, albumId]);
  useNativeEvent<LoupePreviewReadyPayload>(LOUPE_PREVIEW_READY_EVENT, (payload) => tiers.handleReady(payload));
  return tiers;
}
