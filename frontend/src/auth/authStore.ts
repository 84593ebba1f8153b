// The signed-in user and the session: restore at start, password sign-in and
// registration, the browser sign-ins, profile edits and sign-out. Tokens are
// kept across restarts only in the shell's protected token store.
import {
  authAppleOauthStart,
  authCancelOauth,
  authFirebaseLogin,
  authGooglePkceStart,
  authLogin,
  authLogout,
  authRefresh,
  authRegister,
  authRestoreSession,
  type AuthResponse,
  type AuthUser,
  type RegisterRequest,
} from "../api/auth";
import { clearSessionTokens, readSessionTokens, writeSessionTokens, type SessionTokenRecord } from "../api/sessionTokens";
import { crashReporter } from "../kit/crashReporting";
import { createStore } from "../kit/store";
import { strings } from "../kit/strings";
import type { OAuthProvider } from "./oauthErrorMessage";
import {
  currentWebUser,
  signInWithAppleIdToken,
  signInWithGoogleIdToken,
  signOutWebUser,
  webUserIdToken,
} from "./webSignIn";

export type IdpProvider = "google.com" | "apple.com";

export interface AuthState {
  isAuthenticated: boolean;
  hydrated: boolean;
  isSigningIn: boolean;
  signingInProvider?: OAuthProvider;
  signingInStartedAt?: number;
  userId?: number;
  userName: string;
  email: string;
  studioName: string;
  accessToken?: string;
  refreshToken?: string;
  idpIdToken?: string;
  idpProvider?: IdpProvider;
  idpNonce?: string;
}

const signedOut: Omit<AuthState, "hydrated"> = {
  isAuthenticated: false,
  isSigningIn: false,
  signingInProvider: undefined,
  signingInStartedAt: undefined,
  userId: undefined,
  userName: "",
  email: "",
  studioName: "",
  accessToken: undefined,
  refreshToken: undefined,
  idpIdToken: undefined,
  idpProvider: undefined,
  idpNonce: undefined,
};

const noIdentityProvider = { idpIdToken: undefined, idpProvider: undefined, idpNonce: undefined };

export const authStore = createStore<AuthState>({ ...signedOut, hydrated: false });

export const selectHydrated = (s: AuthState) => s.hydrated;
export const selectIsAuthenticated = (s: AuthState) => s.isAuthenticated;
export const selectIsSigningIn = (s: AuthState) => s.isSigningIn;
export const selectSigningInProvider = (s: AuthState) => s.signingInProvider;
export const selectUserName = (s: AuthState) => s.userName;
export const selectEmail = (s: AuthState) => s.email;
export const selectStudioName = (s: AuthState) => s.studioName;

// True when a browser sign-in has run for longer than `afterMs` at `nowMs`.
export function isBrowserSignInStale(s: AuthState, nowMs: number, afterMs: number): boolean {
  return s.signingInProvider !== undefined && s.signingInStartedAt !== undefined && nowMs - s.signingInStartedAt > afterMs;
}

function setCrashUser(user: AuthUser): void {
  crashReporter().setUser({
    id: String(user.id),
    ...(user.email ? { email: user.email } : {}),
    ...(user.displayName ? { username: user.displayName } : {}),
  });
}

function signedInFields(user: AuthUser, tokens: SessionTokenRecord): Partial<AuthState> {
  return {
    isAuthenticated: true,
    isSigningIn: false,
    signingInProvider: undefined,
    signingInStartedAt: undefined,
    userId: user.id,
    userName: user.displayName ?? "",
    email: user.email ?? "",
    studioName: user.studioName ?? "",
    accessToken: tokens.accessToken,
    refreshToken: tokens.refreshToken,
  };
}

export async function applyTokens(response: AuthResponse): Promise<void> {
  const record = { accessToken: response.accessToken, refreshToken: response.refreshToken, expiresAt: response.expiresAt };
  await writeSessionTokens(record).catch((error) => console.error("session tokens not stored", error));
  setCrashUser(response.user);
  authStore.setState(signedInFields(response.user, record));
}

function enterSignedOut(): void {
  crashReporter().setUser(null);
  authStore.setState({ ...signedOut, hydrated: true });
}

async function restoreSession(): Promise<void> {
  const stored = await readSessionTokens().catch(() => null);
  if (!stored?.accessToken) {
    authStore.setState({ hydrated: true });
    return;
  }
  try {
    const user = await authRestoreSession(stored.accessToken);
    setCrashUser(user);
    authStore.setState({ ...signedInFields(user, stored), hydrated: true });
    return;
  } catch {
    // Fall through to the refresh token.
  }
  if (stored.refreshToken) {
    try {
      await applyTokens(await authRefresh(stored.refreshToken));
      authStore.setState({ hydrated: true });
      return;
    } catch {
      // Both refused: the stored record is of no use any more.
    }
  }
  await clearSessionTokens().catch(() => {});
  enterSignedOut();
}

let hydration: Promise<void> | undefined;

// Restores the session once per page life; later calls share the first.
export function hydrate(): Promise<void> {
  hydration ??= restoreSession();
  return hydration;
}

async function signInWith(call: () => Promise<AuthResponse>): Promise<void> {
  authStore.setState({ isSigningIn: true });
  try {
    await applyTokens(await call());
    authStore.setState(noIdentityProvider);
  } catch (error) {
    authStore.setState({ isSigningIn: false });
    throw error;
  }
}

export const loginWithPassword = (email: string, password: string) => signInWith(() => authLogin(email, password));

export const register = (request: RegisterRequest) => signInWith(() => authRegister(request));

export async function loginWithOAuth(provider: OAuthProvider): Promise<void> {
  authStore.setState({ isSigningIn: true, signingInProvider: provider, signingInStartedAt: Date.now() });
  try {
    let identity: { idpIdToken: string; idpProvider: IdpProvider; idpNonce?: string };
    if (provider === "google") {
      const { idToken } = await authGooglePkceStart();
      await signInWithGoogleIdToken(idToken);
      identity = { idpIdToken: idToken, idpProvider: "google.com" };
    } else {
      const { idToken, rawNonce } = await authAppleOauthStart();
      await signInWithAppleIdToken(idToken, rawNonce);
      identity = { idpIdToken: idToken, idpProvider: "apple.com", idpNonce: rawNonce };
    }
    const webUser = currentWebUser();
    if (!webUser) throw new Error(strings.signIn.noWebUser);
    const response = await authFirebaseLogin(await webUserIdToken(webUser));
    // The provider's identity is in place before the signed-in frame shows,
    // so the frame's first gallery sign-in can use it.
    authStore.setState({ ...noIdentityProvider, ...identity });
    await applyTokens(response);
  } catch (error) {
    authStore.setState({ ...noIdentityProvider, isSigningIn: false, signingInProvider: undefined, signingInStartedAt: undefined });
    throw error;
  }
}

// The pending browser sign-in then fails with the code "Cancelled".
export async function cancelOAuth(): Promise<void> {
  await authCancelOauth().catch(() => {});
}

export function updateProfile(fields: { userName?: string; email?: string; studioName?: string }): void {
  const patch: Partial<AuthState> = {};
  if (fields.userName !== undefined) patch.userName = fields.userName.trim();
  if (fields.email !== undefined) patch.email = fields.email.trim();
  if (fields.studioName !== undefined) patch.studioName = fields.studioName.trim();
  authStore.setState(patch);
}

export async function logout(): Promise<void> {
  await authLogout().catch(() => {});
  await signOutWebUser().catch(() => {});
  await clearSessionTokens().catch(() => {});
  enterSignedOut();
}

// For tests: a fresh page's store.
export function resetAuthStoreForTests(): void {
  hydration = undefined;
  authStore.setState({ ...signedOut, hydrated: false });
}
