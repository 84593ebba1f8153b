// The sign-in service's web session, used by the browser sign-ins: the
// provider's ID token is exchanged for the service's own signed-in user
// through its Identity Toolkit ("accounts:signInWithIdp"), whose base URL and
// API key are build settings. The user lives in memory for the page's life;
// nothing is written to the page's storage.
import { signInWithIdp, type IdentityToolkitConfig, type IdpSignIn } from "../api/identityToolkit";

export type WebUser = IdpSignIn;

const DEFAULT_IDENTITY_TOOLKIT_URL = "https://identitytoolkit.googleapis.com/v1";

// Trimmed, one trailing "/" removed; empty counts as unset.
function setting(value: string | undefined): string | undefined {
  const trimmed = (value ?? "").trim().replace(/\/$/, "");
  return trimmed === "" ? undefined : trimmed;
}

function config(): IdentityToolkitConfig {
  const apiKey = setting(import.meta.env.VITE_FIREBASE_API_KEY);
  if (!apiKey) throw new Error("The sign-in service's web API key is not set (VITE_FIREBASE_API_KEY).");
  return {
    apiKey,
    identityToolkitUrl: setting(import.meta.env.VITE_FIREBASE_IDENTITY_TOOLKIT_URL) ?? DEFAULT_IDENTITY_TOOLKIT_URL,
  };
}

let currentUser: WebUser | null = null;

async function signInWithProvider(providerId: "google.com" | "apple.com", idToken: string, rawNonce?: string): Promise<WebUser> {
  currentUser = await signInWithIdp(config(), providerId, idToken, rawNonce);
  return currentUser;
}

export const signInWithGoogleIdToken = (idToken: string) => signInWithProvider("google.com", idToken);

export const signInWithAppleIdToken = (idToken: string, rawNonce: string) => signInWithProvider("apple.com", idToken, rawNonce);

export function currentWebUser(): WebUser | null {
  return currentUser;
}

export async function webUserIdToken(user: WebUser): Promise<string> {
  return user.idToken;
}

export async function signOutWebUser(): Promise<void> {
  currentUser = null;
}
