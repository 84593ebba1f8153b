// Asks the back-end for the thumbnails the grid needs and takes in the ones it
// announces. Requests are gathered for 80 ms and sent as one batch (the
// back-end serves the newest batch first); announcements are written to the
// library store at most once per animation frame, however many arrive.
import { isNativeShellAvailable, subscribeEvent, toAssetUrl } from "../../api/nativeClient";
import { THUMBNAIL_GENERATED_EVENT, updateThumbnailQueue, type ThumbnailGeneratedPayload } from "../../api/thumbnails";
import { errorText } from "../../kit/errorText";
import { clearThumbUrls, libraryStore, setThumbUrls } from "../libraryStore";

export const REQUEST_DEBOUNCE_MS = 80;

export class ThumbnailRequestQueue {
  private readonly pending = new Set<string>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private batch: Record<string, string> = {};
  private frame: number | null = null;
  private readonly retried = new Set<string>();
  private release: (() => void) | null = null;
  private disposed = false;

  constructor(readonly albumId: string | null) {
    if (albumId === null || !isNativeShellAvailable()) return;
    subscribeEvent<ThumbnailGeneratedPayload>(THUMBNAIL_GENERATED_EVENT, (message) => this.onGenerated(message.payload))
      .then((release) => {
        if (this.disposed) release();
        else this.release = release;
      })
      .catch((error) => console.error("thumbnail-generated subscription failed", error));
  }

  queuePaths(paths: readonly string[]): void {
    if (this.disposed || this.albumId === null || !isNativeShellAvailable()) return;
    const known = libraryStore.getState().thumbUrlsByPath;
    for (const path of paths) {
      if (path && !known[path]) this.pending.add(path);
    }
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), REQUEST_DEBOUNCE_MS);
  }

  // A thumbnail file that failed to load: the first time, its address goes and
  // the file is asked for again; true when that happened.
  retryFailed(path: string): boolean {
    if (this.disposed || !path || this.retried.has(path)) return false;
    this.retried.add(path);
    clearThumbUrls([path]);
    this.queuePaths([path]);
    return true;
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.timer = null;
    this.frame = null;
    this.pending.clear();
    this.batch = {};
    this.retried.clear();
    this.release?.();
    this.release = null;
  }

  private flush(): void {
    this.timer = null;
    if (this.pending.size === 0 || this.albumId === null) return;
    const paths = [...this.pending];
    this.pending.clear();
    // The native client has reported the failure; the paths stay unknown, so
    // the grid's next visible range asks for them again.
    updateThumbnailQueue(Number(this.albumId), paths).catch((error: unknown) =>
      console.warn(`thumbnail request for ${paths.length} photo(s) failed: ${errorText(error)}`),
    );
  }

  private onGenerated(payload: ThumbnailGeneratedPayload | undefined): void {
    if (this.disposed || !payload || String(payload.albumId) !== this.albumId || !payload.filePath) return;
    // An edited photo's crop view is its thumbnail: a fresh plain thumbnail must not replace it.
    if (payload.filePath in libraryStore.getState().cropViewUrlByFile) return;
    const url = toAssetUrl(payload.previewPath);
    if (!url) return;
    this.batch[payload.filePath] = url;
    this.frame ??= requestAnimationFrame(() => {
      this.frame = null;
      const batch = this.batch;
      this.batch = {};
      setThumbUrls(batch);
    });
  }
}
