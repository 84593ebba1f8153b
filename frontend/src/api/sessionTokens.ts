// The shell's protected store of the session tokens (the user's keyring, or
// memory for the run where no keyring is reachable). Never the page's storage.
import { invokePlugin } from "./nativeClient";

export interface SessionTokenRecord {
  accessToken: string;
  refreshToken: string;
  expiresAt: string;
}

export const readSessionTokens = () => invokePlugin<SessionTokenRecord | null>("plugin:session-tokens|read");
export const writeSessionTokens = (record: SessionTokenRecord) =>
  invokePlugin<null>("plugin:session-tokens|write", { record });
export const clearSessionTokens = () => invokePlugin<null>("plugin:session-tokens|clear");
