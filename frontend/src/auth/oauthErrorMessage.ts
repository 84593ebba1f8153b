// The message a form shows for a failed browser sign-in, chosen by the
// error's code; errors without a code show their own text.
import { errorCode, errorText } from "../kit/errorText";
import { strings } from "../kit/strings";

export type OAuthProvider = "google" | "apple";

export const providerName = (provider: OAuthProvider) => (provider === "apple" ? strings.signIn.apple : strings.signIn.google);

// Undefined for a cancelled sign-in, which the forms treat as silent.
export function oauthErrorMessage(error: unknown, provider: OAuthProvider): string | undefined {
  const code = errorCode(error);
  if (code === undefined) return errorText(error);
  const name = providerName(provider);
  const m = strings.oauthErrors;
  switch (code) {
    case "NotConfigured":
      return m.NotConfigured;
    case "PortBusy":
      return m.PortBusy;
    case "BrowserOpenFailed":
      return m.BrowserOpenFailed;
    case "Timeout":
      return m.Timeout;
    case "Cancelled":
      return undefined;
    case "AlreadyInProgress":
      return m.AlreadyInProgress;
    case "ProviderDenied":
      return m.ProviderDenied(name);
    case "ProviderError":
      return m.ProviderError(name);
    case "StateMismatch":
      return m.StateMismatch;
    case "TokenExchangeFailed":
    case "NetworkError":
      return m.ConnectionFailed;
    default:
      return errorText(error);
  }
}
