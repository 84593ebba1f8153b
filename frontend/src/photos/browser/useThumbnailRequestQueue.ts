// One thumbnail queue per album view, replaced (and the old one's timers,
// batches and listener dropped) when the album changes.
import { useEffect, useState } from "react";
import { ThumbnailRequestQueue } from "./thumbnailRequestQueue";

export function useThumbnailRequestQueue(albumId: string | null): ThumbnailRequestQueue | null {
  const [queue, setQueue] = useState<ThumbnailRequestQueue | null>(null);
  useEffect(() => {
    const next = new ThumbnailRequestQueue(albumId);
    setQueue(next);
    return () => next.dispose();
  }, [albumId]);
  return queue;
}
