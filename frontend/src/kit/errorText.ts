// The one way a failure value becomes text: a rejected command's text, a
// sign-in error object, an Error, or anything else a promise may reject with.
import { AUTH_ERROR_DETAIL_MEMBERS } from "../api/auth";

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

// The `code` text of an error object, if it has one.
export function errorCode(error: unknown): string | undefined {
  const code = isRecord(error) ? error.code : undefined;
  return typeof code === "string" ? code : undefined;
}

// The detail a sign-in error carries under its `message` object, if any.
function authErrorDetail(error: unknown): string | undefined {
  if (errorCode(error) === undefined || !isRecord(error) || !isRecord(error.message)) return undefined;
  const detail = error.message;
  const member = AUTH_ERROR_DETAIL_MEMBERS.find((m) => typeof detail[m] === "string");
  return member === undefined ? undefined : (detail[member] as string);
}

// The text of a failure as the user reads it: an error's message, a text as
// it is, a sign-in error's detail, an object's `message` text, or the value's
// own text form.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  const detail = authErrorDetail(error);
  if (detail !== undefined) return detail;
  if (isRecord(error) && typeof error.message === "string") return error.message;
  if (isRecord(error)) {
    try {
      return JSON.stringify(error);
    } catch {
      return String(error);
    }
  }
  return String(error);
}
