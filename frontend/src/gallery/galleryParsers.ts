// How the gallery API's answers are read. The service has answered in more
// than one shape over time, so each reader tries the known names in order.
// A record is a JSON object that is not an array; a number is a finite JSON
// number or a non-empty text that parses to one.
import { strings } from "../kit/strings";

export type Id = number | string;

export interface GalleryUser {
  id: string;
  name: string;
  email: string;
}

export interface GalleryEvent {
  id: Id;
  name: string;
}

export interface EventPage {
  events: GalleryEvent[];
  page: number;
  pageSize: number;
  total: number | null;
  hasNext: boolean;
  hasPrev: boolean;
}

export interface GalleryCollection {
  id: number;
  name: string;
}

type JsonRecord = Record<string, unknown>;

export const isRecord = (value: unknown): value is JsonRecord =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function asNumber(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value === "string" && value.trim() !== "") {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : undefined;
  }
  return undefined;
}

const present = (value: unknown) => value !== undefined && value !== null && value !== "";

function firstPresent(source: JsonRecord, keys: readonly string[]): unknown {
  for (const key of keys) if (present(source[key])) return source[key];
  return undefined;
}

function firstNumber(source: JsonRecord, keys: readonly string[]): number | undefined {
  for (const key of keys) {
    const value = asNumber(source[key]);
    if (value !== undefined) return value;
  }
  return undefined;
}

const trimmedText = (value: unknown) => (typeof value === "string" ? value.trim() : "");

// The message of a failed request.
export function galleryErrorMessage(body: unknown, status: number): string {
  if (isRecord(body)) {
    if (typeof body.message === "string") return body.message;
    if (Array.isArray(body.message)) {
      const parts = body.message.filter((m): m is string => typeof m === "string");
      if (parts.length > 0) return parts.join(", ");
    }
    if (typeof body.error === "string") return body.error;
    if (isRecord(body.error) && typeof body.error.message === "string") return body.error.message;
  }
  return strings.gallery.requestFailed(status);
}

export function parseGalleryUser(body: unknown): GalleryUser {
  const record = isRecord(body) && isRecord(body.data) ? body.data : isRecord(body) ? body : {};
  const id = firstPresent(record, ["id", "userId", "user_id"]);
  const email = [record.email_id, record.email].map(trimmedText).find((e) => e !== "") ?? "";
  if (id === undefined || email === "") throw new Error(strings.gallery.profileIncomplete);
  const name = trimmedText(record.name) || trimmedText(record.company_name) || email;
  return { id: String(id), name, email };
}

function parseEvent(entry: unknown): GalleryEvent | undefined {
  if (!isRecord(entry)) return undefined;
  const id = firstPresent(entry, ["id", "eventId", "event_id", "_id"]);
  const name = trimmedText(firstPresent(entry, ["name", "eventName", "event_name", "title"]));
  if ((typeof id !== "number" && typeof id !== "string") || name === "") return undefined;
  return { id, name };
}

export function parseEventPage(body: unknown, requested: { page: number; pageSize: number }): EventPage {
  const container = isRecord(body) && present(body.data) ? body.data : body;
  const fields = isRecord(container) ? container : {};
  const top = isRecord(body) ? body : {};
  const list = Array.isArray(container)
    ? container
    : ((["events", "data", "items", "results"].map((key) => fields[key]).find(Array.isArray) as unknown[] | undefined) ?? []);
  const events = list.map(parseEvent).filter((e): e is GalleryEvent => e !== undefined);
  const page = firstNumber(fields, ["page", "current_page", "currentPage"]) ?? requested.page;
  const pageSize = firstNumber(fields, ["page_size", "pageSize", "limit"]) ?? requested.pageSize;
  const total =
    firstNumber(fields, ["total", "total_count", "totalCount", "count", "total_events", "totalEvents"]) ??
    firstNumber(top, ["total", "total_count", "count"]) ??
    null;
  const flag = [fields.has_next, fields.hasNext, fields.next, top.has_next, top.hasNext, top.next].find((v) => typeof v === "boolean");
  const hasNext =
    typeof flag === "boolean" ? flag : total !== null ? (page + 1) * pageSize < total : list.length >= pageSize;
  return { events, page, pageSize, total, hasNext, hasPrev: page > 0 };
}

export function parseCollections(body: unknown): GalleryCollection[] {
  const record = isRecord(body) ? body : {};
  const list = [record.data, record.collections, body].find(Array.isArray) as unknown[] | undefined;
  const collections: GalleryCollection[] = [];
  for (const entry of list ?? []) {
    if (!isRecord(entry)) continue;
    const id = firstNumber(entry, ["id", "collection_id", "collectionId"]);
    const name = trimmedText(entry.name);
    if (id !== undefined && name !== "") collections.push({ id, name });
  }
  return collections;
}

// The new collection's id, or undefined when the answer has none.
export function parseCreatedCollectionId(body: unknown): number | undefined {
  const keys = ["collection_id", "collectionId", "id"];
  if (isRecord(body) && isRecord(body.data)) {
    const id = firstNumber(body.data, keys);
    if (id !== undefined) return id;
  }
  return isRecord(body) ? firstNumber(body, keys) : undefined;
}

// One page of an event's picture names: the paths it names, and how many
// entries it held (paging stops at a page that is not full).
export function parsePictureNamesPage(body: unknown): { paths: string[]; entries: number } {
  const record = isRecord(body) && isRecord(body.data) ? body.data : isRecord(body) ? body : {};
  const list = Array.isArray(record.image_name_list) ? record.image_name_list : [];
  const paths: string[] = [];
  for (const entry of list) {
    if (isRecord(entry) && typeof entry.path === "string" && entry.path !== "") paths.push(entry.path);
  }
  return { paths, entries: list.length };
}
