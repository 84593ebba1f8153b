import { expect, it } from "vitest";
import { oauthErrorMessage } from "./oauthErrorMessage";

it("chooses the message by the error's code and names the provider", () => {
  const cases: Array<[unknown, "google" | "apple", string | undefined]> = [
    [{ code: "Cancelled", message: "x" }, "google", undefined],
    [{ code: "Timeout", message: "x" }, "google", "Sign-in timed out after 2 minutes. Try again?"],
    [{ code: "ProviderDenied", message: "x" }, "apple", "Apple sign-in was cancelled on the consent screen."],
    [{ code: "ProviderError", message: "x" }, "google", "Google sign-in couldn’t complete. Try again."],
    [{ code: "NetworkError", message: "x" }, "google", "Couldn’t finish sign-in. Check your connection and try again."],
    [{ code: "TokenExchangeFailed", message: "x" }, "google", "Couldn’t finish sign-in. Check your connection and try again."],
    [{ code: "NotConfigured", message: "x" }, "google", "Sign-in isn’t set up on this build. Contact support."],
    [{ code: "Mystery", message: "the provider said no" }, "google", "the provider said no"],
    [new Error("Firebase sign-in did not produce a user"), "google", "Firebase sign-in did not produce a user"],
    ["plain text", "google", "plain text"],
    [{ code: "Mystery" }, "google", '{"code":"Mystery"}'],
  ];
  for (const [error, provider, want] of cases) expect(oauthErrorMessage(error, provider), JSON.stringify(error)).toBe(want);
});
