import { expect, it } from "vitest";
import type { AuthError } from "../api/auth";
import { oauthErrorMessage, type OAuthProvider } from "./oauthErrorMessage";

it("chooses the message by the error's code and names the provider", () => {
  // The back-end's answers: a code alone, or a code with its detail.
  const answers: Array<[AuthError, OAuthProvider, string | undefined]> = [
    [{ code: "Cancelled" }, "google", undefined],
    [{ code: "Timeout" }, "google", "Sign-in timed out after 2 minutes. Try again?"],
    [{ code: "ProviderDenied" }, "apple", "Apple sign-in was cancelled on the consent screen."],
    [{ code: "ProviderError", message: { description: "invalid_scope" } }, "google", "Google sign-in couldn’t complete. Try again."],
    [{ code: "NetworkError", message: { reason: "connection refused" } }, "google", "Couldn’t finish sign-in. Check your connection and try again."],
    [
      { code: "TokenExchangeFailed", message: { reason: "Google token error: invalid_grant " } },
      "google",
      "Couldn’t finish sign-in. Check your connection and try again.",
    ],
    [{ code: "NotConfigured" }, "google", "Sign-in isn’t set up on this build. Contact support."],
    [{ code: "PortBusy", message: { bind: "127.0.0.1:18742" } }, "google", "The sign-in listener is busy. Close other Lumvane windows and try again."],
  ];
  // Failures of the page's own part, and codes this build does not know.
  const others: Array<[unknown, OAuthProvider, string | undefined]> = [
    [{ code: "Mystery", message: { reason: "the provider said no" } }, "google", "the provider said no"],
    [new Error("Firebase sign-in did not produce a user"), "google", "Firebase sign-in did not produce a user"],
    ["plain text", "google", "plain text"],
    [{ code: "Mystery" }, "google", '{"code":"Mystery"}'],
  ];
  for (const [error, provider, want] of [...answers, ...others]) expect(oauthErrorMessage(error, provider), JSON.stringify(error)).toBe(want);
});
