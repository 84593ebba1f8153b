// One JSON request to the gallery API with the gallery's ID token as bearer,
// and the retry rule of the requests that a fresh token may still be on its
// way to being accepted for.
import { loadOnlineSettings } from "../api/onlineSettings";
import { strings } from "../kit/strings";
import { joinUrl, sleep } from "../upload-core";
import { GalleryApiError } from "./galleryErrors";
import { galleryLog, tokenSummary } from "./galleryLog";
import { galleryErrorMessage } from "./galleryParsers";

export const GALLERY_PATHS = {
  users: "/users",
  eventList: "/admin/v2/event-list",
  collectionList: "/admin/event/collection-list",
  collection: "/admin/event/collection",
  eventPictureNames: "/admin/event/picture/names",
  gallery: "/admin/gallery",
} as const;

export interface GalleryRequestOptions {
  label?: string;
  method?: string;
  body?: string;
  signal?: AbortSignal;
  headers?: Record<string, string>;
  query?: Record<string, string>;
}

// The trimmed token; throws the sign-in text when there is none.
export function requireGalleryToken(token: string | null | undefined): string {
  const trimmed = (token ?? "").trim();
  if (!trimmed) throw new Error(strings.gallery.tokenMissing);
  return trimmed;
}

function parseBody(text: string): unknown {
  if (text === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

// Resolves with the parsed body (JSON, else the text, null when empty);
// throws GalleryApiError on a status outside 2xx.
export async function galleryRequest<T = unknown>(path: string, token: string, options: GalleryRequestOptions = {}): Promise<T> {
  const { label = "gallery", method = "GET", body, signal, headers = {}, query } = options;
  const { galleryApiUrl } = await loadOnlineSettings();
  if (!galleryApiUrl) throw new Error(strings.gallery.galleryUrlMissing);
  const bearer = requireGalleryToken(token);
  const search = query ? `?${new URLSearchParams(query).toString()}` : "";
  const url = joinUrl(galleryApiUrl, path) + search;
  galleryLog(`${label}:request`, { url, method, bearer: tokenSummary(bearer) });
  const response = await fetch(url, {
    method,
    headers: {
      Accept: "application/json",
      Authorization: `Bearer ${bearer}`,
      ...(body !== undefined ? { "Content-Type": "application/json" } : {}),
      ...headers,
    },
    body,
    signal,
    // A bearer token is never carried on to wherever a redirect points.
    redirect: "error",
  });
  const parsed = parseBody(await response.text());
  if (!response.ok) {
    const message = galleryErrorMessage(parsed, response.status);
    galleryLog(`${label}:error`, { status: response.status, message });
    throw new GalleryApiError(message, response.status);
  }
  galleryLog(`${label}:ok`, { status: response.status });
  return parsed as T;
}

export const GALLERY_AUTH_RETRY_DELAYS_MS = [500, 1000, 2000] as const;

const abortError = () => new DOMException("Aborted", "AbortError");

// Runs `operation`; a 401 or 403 is tried again after each delay in turn
// (a gallery token just issued is sometimes refused for a moment). Any other
// failure, or the one after the last delay, is thrown.
export async function withGalleryAuthRetry<T>(
  label: string,
  operation: () => Promise<T>,
  { delaysMs = GALLERY_AUTH_RETRY_DELAYS_MS, signal }: { delaysMs?: readonly number[]; signal?: AbortSignal } = {},
): Promise<T> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await operation();
    } catch (error) {
      const refused = error instanceof GalleryApiError && (error.status === 401 || error.status === 403);
      if (!refused || attempt >= delaysMs.length) throw error;
      const delayMs = delaysMs[attempt];
      galleryLog(`${label}:retry`, { status: error.status, attempt: attempt + 1, maxRetries: delaysMs.length, delayMs, message: error.message });
      await sleep(delayMs, signal, abortError);
    }
  }
}
