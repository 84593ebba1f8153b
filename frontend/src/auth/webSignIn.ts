// The sign-in service's web session, used by the browser sign-ins: the
// provider's ID token is exchanged for the service's own signed-in user
// through its Identity Toolkit ("accounts:signInWithIdp"), whose base URL and
// API key are build settings. The user lives in memory for the page's life;
// nothing is written to the page's storage.

export interface WebUser {
  localId: string;
  email?: string;
  idToken: string;
}

const DEFAULT_IDENTITY_TOOLKIT_URL = "https://identitytoolkit.googleapis.com/v1";

interface WebSignInConfig {
  apiKey: string;
  identityToolkitUrl: string;
}

// Trimmed, one trailing "/" removed; empty counts as unset.
function setting(value: string | undefined): string | undefined {
  const trimmed = (value ?? "").trim().replace(/\/$/, "");
  return trimmed === "" ? undefined : trimmed;
}

function config(): WebSignInConfig {
  const apiKey = setting(import.meta.env.VITE_FIREBASE_API_KEY);
  if (!apiKey) throw new Error("The sign-in service's web API key is not set (VITE_FIREBASE_API_KEY).");
  return {
    apiKey,
    identityToolkitUrl: setting(import.meta.env.VITE_FIREBASE_IDENTITY_TOOLKIT_URL) ?? DEFAULT_IDENTITY_TOOLKIT_URL,
  };
}

let currentUser: WebUser | null = null;

async function signInWithIdp(providerId: "google.com" | "apple.com", idToken: string, rawNonce?: string): Promise<WebUser> {
  const { apiKey, identityToolkitUrl } = config();
  const postBody = new URLSearchParams({ id_token: idToken, providerId });
  if (rawNonce) postBody.set("nonce", rawNonce);
  const response = await fetch(`${identityToolkitUrl}/accounts:signInWithIdp?key=${encodeURIComponent(apiKey)}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({
      postBody: postBody.toString(),
      requestUri: "http://localhost",
      returnIdpCredential: true,
      returnSecureToken: true,
    }),
  });
  const body = (await response.json().catch(() => null)) as Record<string, unknown> | null;
  if (!response.ok || !body || typeof body.idToken !== "string") {
    const error = body?.error as { message?: unknown } | undefined;
    throw new Error(typeof error?.message === "string" ? error.message : `signInWithIdp failed (HTTP ${response.status})`);
  }
  currentUser = {
    localId: String(body.localId ?? ""),
    email: typeof body.email === "string" ? body.email : undefined,
    idToken: body.idToken,
  };
  return currentUser;
}

export const signInWithGoogleIdToken = (idToken: string) => signInWithIdp("google.com", idToken);

export const signInWithAppleIdToken = (idToken: string, rawNonce: string) => signInWithIdp("apple.com", idToken, rawNonce);

export function currentWebUser(): WebUser | null {
  return currentUser;
}

export async function webUserIdToken(user: WebUser): Promise<string> {
  return user.idToken;
}

export async function signOutWebUser(): Promise<void> {
  currentUser = null;
}
