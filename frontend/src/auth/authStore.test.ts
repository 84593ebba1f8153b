import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthError } from "../api/auth";
import { resetOnlineSettingsForTests } from "../api/onlineSettings";
import { setCrashReporter } from "../kit/crashReporting";
import { installFakeShell, recordingReporter, removeFakeShell, routeCommands, type RecordedReport } from "../test/fakeShell";
import { authStore, hydrate, loginWithOAuth, loginWithPassword, logout, register, resetAuthStoreForTests, updateProfile } from "./authStore";
import { currentWebUser, signOutWebUser } from "./webSignIn";

const user = { id: 7, email: "ana@studio.test", displayName: "Ana", studioName: null };
const response = (n: number) => ({ accessToken: `access-${n}`, refreshToken: `refresh-${n}`, expiresAt: "2030-01-01T00:00:00Z", user });

// A back-end whose token store and sign-in commands keep their state here.
function backend(options: { stored?: object | null; restore?: boolean; refresh?: boolean } = {}) {
  const state = { stored: options.stored ?? null, refreshed: 0 };
  const handlers: Record<string, (args: any) => unknown> = {
    "plugin:session-tokens|read": () => state.stored,
    "plugin:session-tokens|write": ({ record }) => ((state.stored = record), null),
    "plugin:session-tokens|clear": () => ((state.stored = null), null),
    auth_restore_session: () => (options.restore ? user : Promise.reject("Invalid or expired access token: expired")),
    auth_refresh: () => (options.refresh ? response(++state.refreshed + 1) : Promise.reject("Invalid or expired refresh token")),
    auth_login: ({ request }) => (request.password === "secret1" ? response(1) : Promise.reject("Invalid email or password")),
    auth_register: () => response(1),
    auth_logout: () => Promise.reject("Not authenticated"),
  };
  const shell = installFakeShell(routeCommands(handlers));
  return { state, shell, handlers };
}

let reports: RecordedReport[];

beforeEach(() => {
  resetAuthStoreForTests();
  resetOnlineSettingsForTests();
  reports = [];
  setCrashReporter(recordingReporter(reports));
});
afterEach(() => {
  removeFakeShell();
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
});

describe("restore at start", () => {
  it("with no stored record ends signed out without a call", async () => {
    const { shell } = backend();
    await hydrate();
    expect(authStore.getState()).toMatchObject({ hydrated: true, isAuthenticated: false });
    expect(shell.calls.map((c) => c.command)).toEqual(["plugin:session-tokens|read"]);
  });

  it("restores the session with the stored tokens and attaches the user to reports", async () => {
    backend({ stored: { accessToken: "a", refreshToken: "r", expiresAt: "x" }, restore: true });
    await Promise.all([hydrate(), hydrate()]);
    expect(authStore.getState()).toMatchObject({ hydrated: true, isAuthenticated: true, userId: 7, userName: "Ana", studioName: "", accessToken: "a" });
    expect(reports.filter((r) => r.kind === "user").map((r) => r.user)).toEqual([{ id: "7", email: "ana@studio.test", username: "Ana" }]);
  });

  it("signs in silently with the refresh token when the access token is refused", async () => {
    const { state } = backend({ stored: { accessToken: "old", refreshToken: "r", expiresAt: "x" }, refresh: true });
    await hydrate();
    expect(authStore.getState()).toMatchObject({ isAuthenticated: true, hydrated: true, accessToken: "access-2" });
    expect(state.stored).toEqual({ accessToken: "access-2", refreshToken: "refresh-2", expiresAt: "2030-01-01T00:00:00Z" });
  });

  it("removes the record when both tokens are refused", async () => {
    const { state } = backend({ stored: { accessToken: "old", refreshToken: "r", expiresAt: "x" } });
    await hydrate();
    expect(authStore.getState()).toMatchObject({ isAuthenticated: false, hydrated: true });
    expect(state.stored).toBeNull();
    expect(reports.at(-1)).toMatchObject({ kind: "user", user: null });
  });
});

describe("password sign-in, registration and sign-out", () => {
  it("signs in, keeps the tokens, and passes the back-end's error on", async () => {
    const { state } = backend();
    await expect(loginWithPassword("ana@studio.test", "wrong")).rejects.toBe("Invalid email or password");
    expect(authStore.getState().isSigningIn).toBe(false);
    await loginWithPassword("ana@studio.test", "secret1");
    expect(authStore.getState()).toMatchObject({ isAuthenticated: true, isSigningIn: false, email: "ana@studio.test", refreshToken: "refresh-1" });
    expect(state.stored).toMatchObject({ accessToken: "access-1" });
  });

  it("registers, and signs out even when the back-end refuses", async () => {
    const { state, shell } = backend();
    await register({ email: "ana@studio.test", password: "secret1", displayName: "Ana" });
    updateProfile({ userName: "  Ana B  ", studioName: " North " });
    expect(authStore.getState()).toMatchObject({ userName: "Ana B", studioName: "North" });
    await logout();
    expect(authStore.getState()).toMatchObject({ isAuthenticated: false, hydrated: true, userName: "", accessToken: undefined });
    expect(state.stored).toBeNull();
    expect(reports.at(-1)).toMatchObject({ kind: "user", user: null });
    expect(shell.calls.filter((c) => !c.command.startsWith("plugin:")).map((c) => c.command)).toEqual(["auth_register", "auth_logout"]);
  });
});

describe("browser sign-in", () => {
  it("exchanges Google's token with the sign-in service the program names and keeps the provider's identity", async () => {
    vi.stubEnv("VITE_FIREBASE_API_KEY", "page-build-key");
    const fetchStub = vi.fn(async () => new Response(JSON.stringify({ idToken: "service-token", localId: "u1" }), { status: 200 }));
    vi.stubGlobal("fetch", fetchStub);
    const { handlers, shell } = backend();
    handlers.get_gallery_settings = () => ({
      VITE_FIREBASE_API_KEY: "web-key",
      VITE_FIREBASE_IDENTITY_TOOLKIT_URL: "http://127.0.0.1:9/v1/",
      VITE_LUMVANE_GALLERY_API_URL: null,
    });
    handlers.auth_google_pkce_start = () => ({ idToken: "google-token" });
    handlers.auth_firebase_login = ({ request }) => (request.idToken === "service-token" ? response(3) : Promise.reject("bad token"));

    const providerAtSignIn: unknown[] = [];
    const unsubscribe = authStore.subscribe(() => {
      const s = authStore.getState();
      if (s.isAuthenticated && providerAtSignIn.length === 0) providerAtSignIn.push(s.idpProvider);
    });
    await loginWithOAuth("google");
    unsubscribe();
    // The frame that shows with the sign-in already knows the provider's identity.
    expect(providerAtSignIn).toEqual(["google.com"]);
    expect(authStore.getState()).toMatchObject({
      isAuthenticated: true,
      signingInProvider: undefined,
      idpIdToken: "google-token",
      idpProvider: "google.com",
      idpNonce: undefined,
    });
    const [url, init] = fetchStub.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("http://127.0.0.1:9/v1/accounts:signInWithIdp?key=web-key");
    expect(JSON.parse(init.body as string).postBody).toBe("id_token=google-token&providerId=google.com");
    expect(currentWebUser()).toMatchObject({ idToken: "service-token" });

    await loginWithPassword("ana@studio.test", "secret1");
    expect(authStore.getState().idpProvider).toBeUndefined();
    expect(shell.calls.some((c) => c.command === "auth_firebase_login")).toBe(true);
    await signOutWebUser();
  });

  it("ends the running state and passes an AuthError on unchanged", async () => {
    const { handlers } = backend();
    const cancelled: AuthError = { code: "Cancelled" };
    handlers.auth_google_pkce_start = () => {
      expect(authStore.getState()).toMatchObject({ isSigningIn: true, signingInProvider: "google" });
      return Promise.reject(cancelled);
    };
    await expect(loginWithOAuth("google")).rejects.toBe(cancelled);
    expect(authStore.getState()).toMatchObject({ isSigningIn: false, signingInProvider: undefined, signingInStartedAt: undefined });
    expect(reports.filter((r) => r.kind !== "user")).toEqual([]);
  });
});
