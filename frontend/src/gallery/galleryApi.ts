// The gallery API's operations: the account profile, a page of events, an
// event's collections (listed and created) and the picture names an event
// already holds.
import { strings } from "../kit/strings";
import { sleep } from "../upload-core";
import { GalleryApiError } from "./galleryErrors";
import { galleryLog } from "./galleryLog";
import {
  asNumber,
  parseCollections,
  parseCreatedCollectionId,
  parseEventPage,
  parseGalleryUser,
  parsePictureNamesPage,
  type EventPage,
  type GalleryCollection,
  type GalleryUser,
  type Id,
} from "./galleryParsers";
import { GALLERY_PATHS, galleryRequest, requireGalleryToken, withGalleryAuthRetry } from "./galleryRequest";

export async function fetchGalleryUser(token: string, signal?: AbortSignal): Promise<GalleryUser> {
  const body = await galleryRequest(GALLERY_PATHS.users, token, { label: "users", signal });
  const user = parseGalleryUser(body);
  galleryLog("users:parsed", { id: user.id });
  return user;
}

export interface EventListRequest {
  searchText?: string;
  page?: number;
  pageSize?: number;
  signal?: AbortSignal;
}

// Refused tokens are tried again (withGalleryAuthRetry, label "event-list").
export function listGalleryEvents(token: string, { searchText, page = 0, pageSize = 20, signal }: EventListRequest = {}): Promise<EventPage> {
  const query: Record<string, string> = {};
  const search = (searchText ?? "").trim();
  if (search) query.search_text = search;
  query.page = String(page);
  query.page_size = String(pageSize);
  return withGalleryAuthRetry(
    "event-list",
    async () => {
      const body = await galleryRequest(GALLERY_PATHS.eventList, token, { label: "event-list", signal, query });
      const parsed = parseEventPage(body, { page, pageSize });
      const { events, ...paging } = parsed;
      galleryLog("event-list:parsed", { count: events.length, ...paging, names: events.map((e) => e.name) });
      return parsed;
    },
    { signal },
  );
}

export async function listCollections(token: string, eventId: Id): Promise<GalleryCollection[]> {
  const body = await galleryRequest(GALLERY_PATHS.collectionList, token, {
    label: "collection-list",
    query: { event_id: String(eventId) },
  });
  return parseCollections(body);
}

const MAX_CREATE_ATTEMPTS = 10;

// 2500 ms doubled per attempt (counted from 0), at most 30 s.
export const collectionCreateDelayMs = (attempt: number) => Math.min(30_000, 2500 * 2 ** Math.min(attempt, 6));

const sameName = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

// Creates a private collection; a name the event already has gives that
// collection, and a service that asks us to slow down is given time.
export async function createCollection(token: string, eventId: Id, name: string): Promise<GalleryCollection> {
  const trimmed = name.trim();
  if (!trimmed) throw new Error(strings.gallery.collectionNameRequired);
  const numericId = asNumber(eventId);
  const body = JSON.stringify({ name: trimmed, event_id: numericId ? numericId : eventId, is_public: false });
  let lastMessage = "";
  for (let attempt = 0; attempt < MAX_CREATE_ATTEMPTS; attempt++) {
    let answer: unknown;
    try {
      answer = await galleryRequest(GALLERY_PATHS.collection, token, { label: "collection-create", method: "POST", body });
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      lastMessage = message;
      if (message.toLowerCase().includes("already exist")) {
        const existing = (await listCollections(token, eventId)).find((c) => sameName(c.name, trimmed));
        if (existing) return existing;
      }
      const tooMany = (error instanceof GalleryApiError && error.status === 429) || message.toLowerCase().includes("too many requests");
      if (!tooMany || attempt === MAX_CREATE_ATTEMPTS - 1) throw error;
      await sleep(collectionCreateDelayMs(attempt));
      continue;
    }
    const id = parseCreatedCollectionId(answer);
    if (id !== undefined) return { id, name: trimmed };
    lastMessage = strings.gallery.collectionIdMissing;
  }
  throw new Error(lastMessage);
}

const PICTURE_NAMES_TTL_MS = 300_000;
const PICTURE_NAMES_PAGE_SIZE = 10_000;

// Per event and token: the names and when they were read.
const pictureNames = new Map<string, { readAt: number; names: Set<string> }>();

// The picture paths the event already holds; read again at most every five
// minutes for the same event and token. The caller owns the returned set.
export async function listEventPictureNames(token: string, eventId: Id): Promise<Set<string>> {
  const bearer = requireGalleryToken(token);
  const key = `${String(eventId)}\n${bearer}`;
  const cached = pictureNames.get(key);
  if (cached && Date.now() - cached.readAt < PICTURE_NAMES_TTL_MS) return new Set(cached.names);
  const names = new Set<string>();
  for (let page = 0; ; page++) {
    const body = await galleryRequest(GALLERY_PATHS.eventPictureNames, bearer, {
      label: "event-picture-names",
      query: {
        event_id: String(eventId),
        page: String(page),
        page_size: String(PICTURE_NAMES_PAGE_SIZE),
        order_by: "2",
        order_asc: "false",
        search_text: "",
      },
    });
    const { paths, entries } = parsePictureNamesPage(body);
    for (const path of paths) names.add(path);
    if (entries < PICTURE_NAMES_PAGE_SIZE) break;
  }
  pictureNames.set(key, { readAt: Date.now(), names });
  return new Set(names);
}

// Signing out: the names of one user's events stay with that user.
export function forgetPictureNames(): void {
  pictureNames.clear();
}
