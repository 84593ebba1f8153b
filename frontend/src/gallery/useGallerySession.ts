// The signed-in frame's hold on the gallery session: the profile follows the
// signed-in identity, is read again when the window comes back into view, and
// the gallery token is renewed every 45 minutes, so requests late in a long
// session never carry a token older than that.
import { useEffect } from "react";
import { authStore, type AuthState } from "../auth/authStore";
import { useStore } from "../kit/store";
import { ensureLoaded, refreshProfile, resolveGalleryToken } from "./gallerySession";
import type { GalleryIdentity } from "./gallerySignIn";

export const GALLERY_TOKEN_RENEW_MS = 2_700_000;

const identityOf = (s: AuthState): GalleryIdentity => ({
  email: s.email,
  accessToken: s.accessToken,
  idpIdToken: s.idpIdToken,
  idpProvider: s.idpProvider,
  idpNonce: s.idpNonce,
});

export function useGallerySession(): void {
  const email = useStore(authStore, (s) => s.email);
  const accessToken = useStore(authStore, (s) => s.accessToken);
  const idpIdToken = useStore(authStore, (s) => s.idpIdToken);
  const idpProvider = useStore(authStore, (s) => s.idpProvider);
  const idpNonce = useStore(authStore, (s) => s.idpNonce);

  useEffect(() => {
    void ensureLoaded({ email, accessToken, idpIdToken, idpProvider, idpNonce });
  }, [email, accessToken, idpIdToken, idpProvider, idpNonce]);

  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === "visible") void refreshProfile();
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => document.removeEventListener("visibilitychange", onVisibility);
  }, []);

  const signedIn = email.trim() !== "";
  useEffect(() => {
    if (!signedIn) return;
    const timer = setInterval(() => {
      resolveGalleryToken(identityOf(authStore.getState())).catch(() => {});
    }, GALLERY_TOKEN_RENEW_MS);
    return () => clearInterval(timer);
  }, [signedIn]);
}
