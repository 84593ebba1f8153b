// Signing in to the gallery: the Google or Apple ID token of this run is
// exchanged for the sign-in service's ID token, which the gallery accepts as
// bearer; without one, the service's web session of this run is reused when
// it belongs to the same person.
import { IDP_REQUEST_URI, signInWithIdp as exchangeIdpToken, signInWithIdpUrl, type IdpProviderId } from "../api/identityToolkit";
import { loadOnlineSettings } from "../api/onlineSettings";
import { currentWebUser, webUserIdToken } from "../auth/webSignIn";
import { strings } from "../kit/strings";
import { FirebaseAuthError } from "./galleryErrors";
import { galleryLog, tokenSummary } from "./galleryLog";

export interface GallerySignIn {
  idToken: string;
  email?: string;
  localId?: string;
  isNewUser: boolean;
  registered: boolean;
  source: "signInWithIdp" | "firebase-session";
}

export interface GalleryIdentity {
  email?: string;
  accessToken?: string;
  idpIdToken?: string;
  idpProvider?: IdpProviderId;
  idpNonce?: string;
}

const failureSummary = (error: unknown) =>
  error instanceof FirebaseAuthError ? { status: error.status, code: error.code } : { message: error instanceof Error ? error.message : String(error) };

export async function signInWithIdp({ idpIdToken, provider, nonce }: { idpIdToken: string; provider: IdpProviderId; nonce?: string }): Promise<GallerySignIn> {
  const { identityToolkitUrl, firebaseApiKey } = await loadOnlineSettings();
  if (!identityToolkitUrl || !firebaseApiKey) throw new Error(strings.gallery.toolkitMissing);
  galleryLog("signInWithIdp:request", {
    url: signInWithIdpUrl(identityToolkitUrl),
    provider,
    requestUri: IDP_REQUEST_URI,
    idpToken: tokenSummary(idpIdToken),
    hasNonce: Boolean(nonce?.trim()),
  });
  try {
    const answer = await exchangeIdpToken({ apiKey: firebaseApiKey, identityToolkitUrl }, provider, idpIdToken, nonce);
    galleryLog("signInWithIdp:success", {
      registered: !answer.isNewUser,
      isNewUser: answer.isNewUser,
      localId: answer.localId,
      expiresIn: answer.expiresIn,
      firebaseToken: tokenSummary(answer.idToken),
    });
    return {
      idToken: answer.idToken,
      email: answer.email,
      localId: answer.localId,
      isNewUser: answer.isNewUser,
      registered: !answer.isNewUser,
      source: "signInWithIdp",
    };
  } catch (error) {
    galleryLog("signInWithIdp:error", failureSummary(error));
    throw error;
  }
}

const sameEmail = (a: string | undefined, b: string | undefined) =>
  Boolean(a?.trim()) && a!.trim().toLowerCase() === (b ?? "").trim().toLowerCase();

// The web session's ID token when the session belongs to `email` (case
// ignored) and its token is still good; null otherwise. A session of
// someone else, left behind on this desktop, is never handed over.
export async function reuseFirebaseSession(email: string | undefined): Promise<GallerySignIn | null> {
  const user = currentWebUser();
  if (!user || !sameEmail(user.email, email)) {
    galleryLog("firebase-session:none", { reason: user ? "another account" : "no session" });
    return null;
  }
  if (user.expiresAt !== undefined && user.expiresAt <= Date.now()) {
    galleryLog("firebase-session:none", { reason: "expired" });
    return null;
  }
  const idToken = await webUserIdToken(user);
  galleryLog("firebase-session:token", { localId: user.localId, firebaseToken: tokenSummary(idToken) });
  return { idToken, email: user.email ?? email, localId: user.localId, isNewUser: false, registered: true, source: "firebase-session" };
}

async function runGallerySignIn({ email, idpIdToken, idpProvider, idpNonce }: GalleryIdentity): Promise<GallerySignIn> {
  const idpToken = idpIdToken?.trim();
  galleryLog("ensureGalleryAuth:start", {
    idpProvider,
    hasIdpToken: Boolean(idpToken),
    hasFirebaseUser: currentWebUser() !== null,
  });
  if (idpToken && idpProvider) {
    try {
      return await signInWithIdp({ idpIdToken: idpToken, provider: idpProvider, nonce: idpNonce });
    } catch (first) {
      galleryLog("signInWithIdp:retry-firebase-session", { error: failureSummary(first) });
      const session = await reuseFirebaseSession(email);
      if (session) return session;
      throw first;
    }
  }
  galleryLog("ensureGalleryAuth:fallback", { reason: "no Google/Apple id_token in this session; reusing Firebase Auth user" });
  const session = await reuseFirebaseSession(email);
  if (session) return session;
  throw new Error(strings.gallery.needsIdpToken);
}

const identityKey = ({ email, idpIdToken, idpProvider, idpNonce }: GalleryIdentity) =>
  JSON.stringify([(email ?? "").trim().toLowerCase(), (idpIdToken ?? "").trim(), idpProvider ?? "", (idpNonce ?? "").trim()]);

// Sign-ins in progress, one per identity.
const running = new Map<string, Promise<GallerySignIn>>();

// Single-flight per identity: callers asking for the same identity while a
// sign-in runs share its result; another identity gets its own.
export function ensureGalleryAuth(identity: GalleryIdentity): Promise<GallerySignIn> {
  const key = identityKey(identity);
  const existing = running.get(key);
  if (existing) return existing;
  const run: Promise<GallerySignIn> = runGallerySignIn(identity).finally(() => {
    if (running.get(key) === run) running.delete(key);
  });
  running.set(key, run);
  return run;
}

// Signing out: sign-ins still running are no one's to share any more.
export function forgetGallerySignIns(): void {
  running.clear();
}
