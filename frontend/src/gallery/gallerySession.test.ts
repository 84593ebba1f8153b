import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FirebaseAuthError } from "../api/identityToolkit";
import { resetOnlineSettingsForTests } from "../api/onlineSettings";
import { authStore, logout, resetAuthStoreForTests } from "../auth/authStore";
import { currentWebUser, signInWithGoogleIdToken, signOutWebUser } from "../auth/webSignIn";
import { resetSettingsStoreForTests } from "../settings/appSettings";
import { deferred } from "../test/fakeUploadApi";
import { json, programWithGallerySettings, stubOnlineServices, type ServiceRoute } from "../test/fakeGalleryService";
import { memoryStorePlugin, removeFakeShell, type FakeShell } from "../test/fakeShell";
import { clearGallerySession, ensureLoaded, galleryProfileStore, galleryUploadToken, resolveGalleryToken } from "./gallerySession";
import { GALLERY_TOKEN_RENEW_MS, useGallerySession } from "./useGallerySession";

const GOOGLE_TOKEN = "google.idtoken-characters.sig";
const ana = { email: "ana@studio.test", accessToken: "desktop-access", idpIdToken: GOOGLE_TOKEN, idpProvider: "google.com" as const };

let shell: FakeShell;
let logLines: string[];
let issued: number;

// Identity Toolkit: a new gallery ID token per exchange, for the e-mail
// address the provider's token names.
const toolkit: ServiceRoute = () => json(200, { idToken: `gallery.token-${++issued}.sig`, email: "Ana@Studio.test", localId: "uid-ana", isNewUser: false, expiresIn: "3600" });

function services(routes: Record<string, ServiceRoute> = {}) {
  return stubOnlineServices({
    "/accounts:signInWithIdp": toolkit,
    "/users": () => json(200, { data: { id: 77, email_id: "ana@studio.test", name: "Ana Lima" } }),
    ...routes,
  });
}

beforeEach(() => {
  issued = 0;
  resetOnlineSettingsForTests();
  resetSettingsStoreForTests();
  resetAuthStoreForTests();
  clearGallerySession();
  const store = memoryStorePlugin({ "settings.json": { appSettings: { agentEnabled: true } } });
  shell = programWithGallerySettings({
    ...store.handlers,
    agent_set_enabled: ({ enabled }) => ({ enabled, port: null, helperPath: null }),
    auth_logout: () => null,
    "plugin:session-tokens|clear": () => null,
  });
  logLines = [];
  vi.spyOn(console, "info").mockImplementation((...args: unknown[]) => void logLines.push(JSON.stringify(args)));
});

afterEach(async () => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  await signOutWebUser();
  removeFakeShell();
});

const commands = (name: string) => shell.calls.filter((c) => c.command === name).map((c) => c.args);

describe("the gallery token", () => {
  it("comes from one exchange for callers of one identity and from another for a second identity", async () => {
    const service = services();
    const bo = { ...ana, email: "bo@studio.test", idpIdToken: "another.google.token" };
    const [a1, a2, b] = await Promise.all([resolveGalleryToken(ana), resolveGalleryToken({ ...ana, email: " ANA@studio.test " }), resolveGalleryToken(bo)]);
    expect(a1).toBe(a2);
    expect(b).not.toBe(a1);
    const exchanges = service.sent("/accounts:signInWithIdp");
    expect(exchanges).toHaveLength(2);
    expect(exchanges[0].query.get("key")).toBe("web-key");
    expect(exchanges[0].body).toEqual({
      postBody: `id_token=${GOOGLE_TOKEN}&providerId=google.com`,
      requestUri: "http://localhost",
      returnSecureToken: true,
      returnIdpCredential: true,
    });
  });

  it("is handed to the upload engine, the profile store and the back-end", async () => {
    services();
    const token = await resolveGalleryToken(ana);
    expect(galleryUploadToken()).toBe(token);
    expect(galleryProfileStore.getState().galleryAccessToken).toBe(token);
    expect(commands("set_gallery_id_token")).toEqual([{ token }]);
  });

  it("falls back to this run's web session of the same person, and refuses anyone else's", async () => {
    const service = services();
    await signInWithGoogleIdToken("google.token.at-sign-in");
    const webToken = currentWebUser()!.idToken;
    const noIdp = { email: "ANA@studio.test" };
    expect(await resolveGalleryToken(noIdp)).toBe(webToken);
    expect(service.sent("/accounts:signInWithIdp")).toHaveLength(1);
    expect(logLines.some((l) => l.includes("ensureGalleryAuth:fallback"))).toBe(true);

    await expect(resolveGalleryToken({ email: "bo@studio.test" })).rejects.toThrow(
      "Sign in with Google or Apple to connect Lumvane gallery (signInWithIdp needs the IdP token).",
    );
    await expect(resolveGalleryToken({ email: "  " })).rejects.toThrow("Sign in to Lumvane Culling to upload with this account.");
  });

  it("passes a refusal of the exchange on unless the web session can stand in", async () => {
    services({ "/accounts:signInWithIdp": () => json(400, { error: { code: 400, message: "INVALID_IDP_RESPONSE" } }) });
    const refused = await resolveGalleryToken(ana).catch((e) => e);
    expect(refused).toBeInstanceOf(FirebaseAuthError);
    expect(refused).toMatchObject({ name: "FirebaseAuthError", status: 400, code: "INVALID_IDP_RESPONSE", message: "INVALID_IDP_RESPONSE" });

    services();
    await signInWithGoogleIdToken("google.token.at-sign-in");
    services({ "/accounts:signInWithIdp": () => json(200, { localId: "uid" }) });
    expect(await resolveGalleryToken(ana)).toBe(currentWebUser()!.idToken);
    expect(logLines.some((l) => l.includes("signInWithIdp:retry-firebase-session") && l.includes("MISSING_ID_TOKEN"))).toBe(true);
  });

  it("is not taken from a web session whose token has run out", async () => {
    vi.useFakeTimers();
    services({ "/accounts:signInWithIdp": () => json(200, { idToken: "short.lived.token", email: "ana@studio.test", expiresIn: "60" }) });
    await signInWithGoogleIdToken("google.token.at-sign-in");
    vi.advanceTimersByTime(61_000);
    await expect(resolveGalleryToken({ email: "ana@studio.test" })).rejects.toThrow(/signInWithIdp needs the IdP token/);
  });

  it("asks for both Identity Toolkit settings", async () => {
    removeFakeShell();
    programWithGallerySettings({ get_gallery_settings: () => ({ VITE_LUMVANE_GALLERY_API_URL: "https://gallery.test" }) });
    await expect(resolveGalleryToken(ana)).rejects.toThrow(
      "Set VITE_FIREBASE_IDENTITY_TOOLKIT_URL and VITE_FIREBASE_API_KEY in .env for gallery sign-in.",
    );
  });
});

describe("the profile store", () => {
  it("loads the profile with the gallery token as bearer, once per address, then applies the agent switch", async () => {
    const service = services();
    const load = ensureLoaded(ana);
    expect(galleryProfileStore.getState()).toMatchObject({ status: "loading", loadedForEmail: "ana@studio.test" });
    expect(ensureLoaded(ana)).toBe(load);
    await load;
    expect(galleryProfileStore.getState()).toEqual({
      profile: { id: "77", email: "ana@studio.test", name: "Ana Lima" },
      galleryAccessToken: "gallery.token-1.sig",
      status: "ready",
      loadedForEmail: "ana@studio.test",
    });
    expect(service.sent("/users").map((r) => r.authorization)).toEqual(["Bearer gallery.token-1.sig"]);
    expect(commands("agent_set_enabled")).toEqual([{ enabled: true }]);

    await ensureLoaded(ana);
    expect(service.sent("/accounts:signInWithIdp")).toHaveLength(1);
  });

  it("ends in error without a profile or token when the profile cannot be read", async () => {
    services({ "/users": () => json(200, { data: { id: 5 } }) });
    await ensureLoaded(ana);
    expect(galleryProfileStore.getState()).toMatchObject({ status: "error", profile: null, galleryAccessToken: null });
  });

  it("writes no token characters, e-mail address or failed body into the log", async () => {
    services({ "/users": () => json(500, { message: "boom", detail: "body-detail" }) });
    await ensureLoaded(ana);
    expect(galleryProfileStore.getState().status).toBe("error");
    const text = logLines.join("\n");
    expect(logLines.length).toBeGreaterThan(5);
    for (const secret of ["google.idtoken", "gallery.token-1", "token-1.sig", "ana@studio.test", "Ana@Studio.test", "desktop-access", "body-detail"]) {
      expect(text).not.toContain(secret);
    }
  });
});

describe("signing out", () => {
  it("clears the gallery token everywhere, the web session and the profile", async () => {
    services();
    await signInWithGoogleIdToken(GOOGLE_TOKEN);
    authStore.setState({ isAuthenticated: true, hydrated: true, ...ana });
    await ensureLoaded(ana);
    expect(galleryUploadToken()).not.toBe("");

    await logout();
    expect(galleryUploadToken()).toBe("");
    expect(galleryProfileStore.getState()).toEqual({ profile: null, galleryAccessToken: null, status: "idle", loadedForEmail: null });
    expect(currentWebUser()).toBeNull();
    await expect(resolveGalleryToken({ email: "ana@studio.test" })).rejects.toThrow(/needs the IdP token/);
  });

  it("drops a token that arrives after the user signed out", async () => {
    const answer = deferred<Response>();
    services({ "/accounts:signInWithIdp": () => answer.promise });
    authStore.setState({ isAuthenticated: true, hydrated: true, ...ana });
    const late = resolveGalleryToken(ana).catch((e) => e);
    await vi.waitFor(() => expect(issued).toBe(0));
    await logout();
    answer.resolve(json(200, { idToken: "late.token.sig" }));
    expect(await late).toBeInstanceOf(Error);
    expect(galleryUploadToken()).toBe("");
    expect(commands("set_gallery_id_token")).toEqual([]);
  });
});

describe("the signed-in frame", () => {
  it("loads the profile, renews the token every 45 minutes and reads the profile again when shown", async () => {
    vi.useFakeTimers();
    const service = services();
    authStore.setState({ isAuthenticated: true, hydrated: true, ...ana });
    const { unmount } = renderHook(() => useGallerySession());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(galleryProfileStore.getState().status).toBe("ready");
    expect(service.sent("/accounts:signInWithIdp")).toHaveLength(1);

    await act(() => vi.advanceTimersByTimeAsync(GALLERY_TOKEN_RENEW_MS));
    expect(service.sent("/accounts:signInWithIdp")).toHaveLength(2);
    expect(galleryUploadToken()).toBe("gallery.token-2.sig");

    await act(async () => {
      document.dispatchEvent(new Event("visibilitychange"));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(service.sent("/users").map((r) => r.authorization)).toEqual(["Bearer gallery.token-1.sig", "Bearer gallery.token-2.sig"]);
    unmount();
  });
});
