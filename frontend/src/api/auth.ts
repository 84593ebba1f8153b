// The back-end's sign-in commands. Every call here and in the other api/
// modules has the shape invoke<Type>("command", { key, key: value }): the
// command-table contract test reads the names and keys from it.
import { invoke } from "./nativeClient";

export interface AuthUser {
  id: number;
  email: string | null;
  displayName: string;
  studioName?: string | null;
}

export interface AuthResponse {
  accessToken: string;
  refreshToken: string;
  expiresAt: string;
  user: AuthUser;
}

export type AuthErrorCode =
  | "NotConfigured"
  | "PortBusy"
  | "BrowserOpenFailed"
  | "Timeout"
  | "Cancelled"
  | "AlreadyInProgress"
  | "ProviderDenied"
  | "ProviderError"
  | "StateMismatch"
  | "TokenExchangeFailed"
  | "NetworkError";

// The members under which an AuthError's `message` carries its detail: the
// listener's address for "PortBusy", the provider's description for
// "ProviderError", the reason for the other failures that have one.
export const AUTH_ERROR_DETAIL_MEMBERS = ["reason", "description", "bind"] as const;

// The rejection value of the two browser sign-ins, as the back-end sends it:
// {"code":"Cancelled"} or {"code":"NetworkError","message":{"reason":"..."}}.
export interface AuthError {
  code: AuthErrorCode;
  message?: { [member in (typeof AUTH_ERROR_DETAIL_MEMBERS)[number]]?: string };
}

// What the browser sign-ins resolve with: the provider's ID token, and for
// Apple the nonce whose digest was sent.
export interface GoogleSignInResult {
  idToken: string;
}

export interface AppleSignInResult {
  idToken: string;
  rawNonce: string;
}

export interface RegisterRequest {
  email: string;
  password: string;
  displayName: string;
  studioName?: string;
}

export const authLogin = (email: string, password: string) =>
  invoke<AuthResponse>("auth_login", { request: { email, password } });
export const authRegister = (request: RegisterRequest) => invoke<AuthResponse>("auth_register", { request });
export const authLogout = () => invoke<null>("auth_logout");
export const authRefresh = (refreshToken: string) => invoke<AuthResponse>("auth_refresh", { request: { refreshToken } });
export const authRestoreSession = (accessToken: string) => invoke<AuthUser>("auth_restore_session", { accessToken });
export const authGooglePkceStart = () => invoke<GoogleSignInResult>("auth_google_pkce_start");
export const authAppleOauthStart = () => invoke<AppleSignInResult>("auth_apple_oauth_start");
export const authCancelOauth = () => invoke<null>("auth_cancel_oauth");
export const authFirebaseLogin = (idToken: string) => invoke<AuthResponse>("auth_firebase_login", { request: { idToken } });

// Hands the gallery's ID token to the back-end, which keeps it in memory.
export const setGalleryIdToken = (token: string) => invoke<null>("set_gallery_id_token", { token });
