// Warms the web view's image cache so that stepping to a photo shows its
// preview at once. Each address is loaded once per run of the front-end.
const prefetched = new Set<string>();
// Held until loaded: an image element nobody references may be collected
// before its request ends.
const loading = new Set<HTMLImageElement>();

export function prefetchImage(url: string | undefined): void {
  if (!url || prefetched.has(url) || typeof Image === "undefined") return;
  prefetched.add(url);
  const image = new Image();
  image.decoding = "async";
  const done = () => loading.delete(image);
  image.onload = done;
  image.onerror = done;
  loading.add(image);
  image.src = url;
}

export function wasPrefetched(url: string): boolean {
  return prefetched.has(url);
}
