// The signed-in user's gallery session: the current gallery ID token, held
// for the upload engine, the profile store and the back-end, and the account
// profile read with it. Signing out ends it everywhere, so the next user of
// this desktop is never handed the previous user's token.
import { agentSetEnabled } from "../api/agent";
import { setGalleryIdToken } from "../api/auth";
import { isNativeShellAvailable } from "../api/nativeClient";
import { authStore } from "../auth/authStore";
import { createStore } from "../kit/store";
import { strings } from "../kit/strings";
import { getSettings } from "../settings/appSettings";
import { fetchGalleryUser, forgetPictureNames } from "./galleryApi";
import { galleryLog } from "./galleryLog";
import type { GalleryUser } from "./galleryParsers";
import { withGalleryAuthRetry } from "./galleryRequest";
import { ensureGalleryAuth, forgetGallerySignIns, type GalleryIdentity } from "./gallerySignIn";

export type GalleryProfileStatus = "idle" | "loading" | "ready" | "error";

export interface GalleryProfileState {
  profile: GalleryUser | null;
  galleryAccessToken: string | null;
  status: GalleryProfileStatus;
  loadedForEmail: string | null;
}

const idle: GalleryProfileState = { profile: null, galleryAccessToken: null, status: "idle", loadedForEmail: null };

export const galleryProfileStore = createStore<GalleryProfileState>(idle);

export const selectGalleryProfile = (s: GalleryProfileState) => s.profile;
export const selectGalleryProfileStatus = (s: GalleryProfileState) => s.status;
export const selectGalleryAccessToken = (s: GalleryProfileState) => s.galleryAccessToken;

// The token the upload engine's requests carry.
let uploadToken = "";

export function setGalleryUploadToken(token: string | null | undefined): void {
  uploadToken = (token ?? "").trim();
}

export const galleryUploadToken = () => uploadToken;

// Moves on at every sign-out: work started before it must not hand its
// token to whoever signs in next.
let sessionGeneration = 0;
let loading: { email: string; promise: Promise<void> } | undefined;

// A fresh gallery ID token for the signed-in user, made the current one
// everywhere it is held. Throws when there is no e-mail address, when the
// gallery sign-in fails, or when the user signs out meanwhile.
export async function resolveGalleryToken(identity: GalleryIdentity): Promise<string> {
  if (!identity.email?.trim()) throw new Error(strings.gallery.emailMissing);
  galleryLogResolve(identity);
  const started = sessionGeneration;
  const { idToken } = await ensureGalleryAuth(identity);
  if (started !== sessionGeneration) throw new Error(strings.gallery.emailMissing);
  setGalleryUploadToken(idToken);
  galleryProfileStore.setState({ galleryAccessToken: idToken });
  if (isNativeShellAvailable()) await setGalleryIdToken(idToken).catch(() => {});
  return idToken;
}

function galleryLogResolve(identity: GalleryIdentity): void {
  galleryLog("panel:resolveToken", {
    hasDesktopToken: Boolean(identity.accessToken),
    hasIdpToken: Boolean(identity.idpIdToken?.trim()),
    idpProvider: identity.idpProvider,
  });
}

// The stored agent switch takes effect once the account is known.
async function applyStoredAgentSwitch(): Promise<void> {
  if (!isNativeShellAvailable()) return;
  try {
    await agentSetEnabled((await getSettings()).agentEnabled);
  } catch {
    // The preferences show the switch's real state when opened.
  }
}

// Loads the profile of `identity`'s e-mail address once: nothing when it is
// blank or already loaded; a load for the same address already running is
// shared. Failures end in status "error".
export function ensureLoaded(identity: GalleryIdentity): Promise<void> {
  const email = identity.email?.trim() ?? "";
  if (!email) return Promise.resolve();
  const state = galleryProfileStore.getState();
  if (state.status === "ready" && state.loadedForEmail === email) return Promise.resolve();
  if (loading?.email === email) return loading.promise;

  galleryProfileStore.setState({ status: "loading", loadedForEmail: email });
  const started = sessionGeneration;
  const stillWanted = () => started === sessionGeneration && galleryProfileStore.getState().loadedForEmail === email;
  const promise: Promise<void> = (async () => {
    try {
      const token = await resolveGalleryToken(identity);
      const profile = await withGalleryAuthRetry("users", () => fetchGalleryUser(token));
      if (!stillWanted()) return;
      galleryProfileStore.setState({ profile, galleryAccessToken: token, status: "ready" });
      await applyStoredAgentSwitch();
    } catch {
      if (stillWanted()) galleryProfileStore.setState({ profile: null, galleryAccessToken: null, status: "error" });
    }
  })().finally(() => {
    if (loading?.promise === promise) loading = undefined;
  });
  loading = { email, promise };
  return promise;
}

// Reads the profile again with the token held; failures keep the old one.
export async function refreshProfile(): Promise<void> {
  const { galleryAccessToken: token, loadedForEmail } = galleryProfileStore.getState();
  if (!token) return;
  const started = sessionGeneration;
  try {
    const profile = await withGalleryAuthRetry("users", () => fetchGalleryUser(token));
    if (started === sessionGeneration && galleryProfileStore.getState().loadedForEmail === loadedForEmail) {
      galleryProfileStore.setState({ profile, status: "ready" });
    }
  } catch {
    // A passing failure: the profile shown stays.
  }
}

// Forgets the gallery token, the profile, the sign-ins in flight and the
// cached picture names. The back-end drops its copy at sign-out itself.
export function clearGallerySession(): void {
  sessionGeneration++;
  loading = undefined;
  setGalleryUploadToken(null);
  forgetGallerySignIns();
  forgetPictureNames();
  galleryProfileStore.update(() => idle);
}

let signedIn = authStore.getState().isAuthenticated;
authStore.subscribe(() => {
  const now = authStore.getState().isAuthenticated;
  if (signedIn && !now) clearGallerySession();
  signedIn = now;
});
