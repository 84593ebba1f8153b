// Paths, object keys and the header sets of the upload API's requests. Every
// header is checked before it is sent: the browser refuses a value it cannot
// write as Latin-1, and a line break would split the request.
import { UploadError } from "./uploadError";
import type { FileMetadata, HeaderValue, UploadItem, UploadOptions } from "./types";

// "\" becomes "/", leading white space and slashes and trailing white space
// go; an empty result is absent.
export function normalizePath(path: string | null | undefined): string | undefined {
  if (typeof path !== "string") return undefined;
  const normalized = path.replace(/\\/g, "/").replace(/^[\s/]+/, "").replace(/\s+$/, "");
  return normalized === "" ? undefined : normalized;
}

export function joinUrl(base: string, path: string): string {
  return base.replace(/\/$/, "") + (path.startsWith("/") ? path : `/${path}`);
}

// Each "/"-separated segment URI-encoded, the slashes kept.
export const encodeSegments = (path: string) => path.split("/").map(encodeURIComponent).join("/");

export function lastSegment(fileName: string): string {
  const parts = fileName.replace(/\\/g, "/").split("/");
  return parts[parts.length - 1];
}

export type HeaderList = Array<[string, HeaderValue | null | undefined]>;

function checkHeaderText(name: string, part: "name" | "value", text: string): void {
  const problem = /[\r\n\0]/.test(text)
    ? "contains a line break or NUL"
    : /[^\u0000-\u00ff]/.test(text)
      ? "is not Latin-1 representable"
      : undefined;
  if (problem) throw new UploadError("invalid-header", `Header ${JSON.stringify(name)} ${part} ${problem}`);
}

// The headers of one request: the item's extra headers first, less those a
// fixed header of the request names (case ignored), then the fixed ones.
// Values that are null or undefined are left out. Throws "invalid-header".
export function buildHeaders(fixed: HeaderList, extra: Record<string, HeaderValue> | undefined): Record<string, string> {
  const fixedNames = new Set(fixed.map(([name]) => name.toLowerCase()));
  const entries: HeaderList = [
    ...Object.entries(extra ?? {}).filter(([name]) => !fixedNames.has(name.toLowerCase())),
    ...fixed,
  ];
  const headers: Record<string, string> = {};
  for (const [name, value] of entries) {
    if (value === null || value === undefined) continue;
    const text = String(value);
    checkHeaderText(name, "name", name);
    checkHeaderText(name, "value", text);
    headers[name] = text;
  }
  return headers;
}

export const bearer = (token: string): HeaderValue | undefined => (token ? `Bearer ${token}` : undefined);

export interface MetadataHeaderInput {
  item: Pick<UploadItem, "fileName" | "contentType" | "relativePath">;
  options: UploadOptions;
  metadata: FileMetadata | null;
  contentSize: number;
  token: string;
  isGallery: boolean;
  now: () => number;
}

// The headers that describe the picture, sent with a single upload and with
// a multipart completion.
export function metadataHeaders({ item, options, metadata, contentSize, token, isGallery, now }: MetadataHeaderInput): HeaderList {
  const collectionIds = options.collectionIds?.length ? JSON.stringify(options.collectionIds) : "[-1]";
  const name = lastSegment(item.fileName);
  const path = normalizePath(item.relativePath ?? options.relativePath) ?? name;
  const headers: HeaderList = [
    ["lv-callback", 1],
    ["lv-collection-ids", collectionIds],
    ["lv-date-time", metadata?.clickTime ?? options.datetime ?? new Date(now()).toISOString()],
    ["lv-event-id", options.eventId],
    ["lv-image-width", metadata?.width ?? 0],
    ["lv-image-height", metadata?.height ?? 0],
    ["lv-image-name", encodeURIComponent(name)],
    ["lv-image-path", "/" + encodeSegments(path)],
    ["lv-image-size", contentSize],
    ["lv-is-gallery", isGallery],
    ["lv-user-id", options.userId],
    ["x-bz-content-sha1", metadata?.sha1 ?? "do_not_verify"],
    ["x-bz-content-type", item.contentType],
    ["x-bz-file-name", encodeSegments(options.bucketKey ?? "")],
    ["Authorization", bearer(token)],
  ];
  if (options.compression && metadata?.isImage) {
    headers.push(["lv-compression", true], ["lv-compression-quality", options.compressionQuality ?? 0.8]);
  }
  if (options.contentFingerprint) headers.push(["lv-deduplicate-id", options.contentFingerprint]);
  return headers;
}
