// The back-end's sign-in commands.
import { invoke } from "../app/nativeClient";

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

// The rejection value of the two browser sign-ins.
export interface AuthError {
  code: string;
  message: string;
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
export const authGooglePkceStart = () => invoke<{ idToken: string }>("auth_google_pkce_start");
export const authAppleOauthStart = () => invoke<{ idToken: string; rawNonce: string }>("auth_apple_oauth_start");
export const authCancelOauth = () => invoke<null>("auth_cancel_oauth");
export const authFirebaseLogin = (idToken: string) => invoke<AuthResponse>("auth_firebase_login", { request: { idToken } });
