// The sign-in service's web session, used by the browser sign-ins: the
// provider's ID token is exchanged for the service's own signed-in user
// through its Identity Toolkit, whose base URL and API key are the program's
// online settings. The user lives in memory for the page's life; nothing is
// written to the page's storage.
import { signInWithIdp, type IdpProviderId, type IdpSignIn } from "../api/identityToolkit";
import { loadOnlineSettings } from "../api/onlineSettings";

export interface WebUser extends IdpSignIn {
  // When the service's ID token stops being good, in ms since 1970.
  expiresAt?: number;
}

let currentUser: WebUser | null = null;

async function signInWithProvider(providerId: IdpProviderId, idToken: string, rawNonce?: string): Promise<WebUser> {
  const { firebaseApiKey, identityToolkitUrl } = await loadOnlineSettings();
  if (!firebaseApiKey) throw new Error("The sign-in service's web API key is not set (VITE_FIREBASE_API_KEY).");
  if (!identityToolkitUrl) throw new Error("The sign-in service's address is not set (VITE_FIREBASE_IDENTITY_TOOLKIT_URL).");
  const user = await signInWithIdp({ apiKey: firebaseApiKey, identityToolkitUrl }, providerId, idToken, rawNonce);
  const lifetimeS = Number(user.expiresIn);
  currentUser = { ...user, ...(lifetimeS > 0 ? { expiresAt: Date.now() + lifetimeS * 1000 } : {}) };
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
