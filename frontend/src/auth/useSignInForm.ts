// What both sign-in forms share: their error line, their busy state (also
// while a browser sign-in runs), and the Google and Apple buttons.
import { useState } from "react";
import { useStore } from "../kit/store";
import { authStore, loginWithOAuth, selectSigningInProvider } from "./authStore";
import { errorText } from "../kit/errorText";
import { oauthErrorMessage, type OAuthProvider } from "./oauthErrorMessage";

export function useSignInForm() {
  const [error, setError] = useState<string>();
  const [submitting, setSubmitting] = useState(false);
  const browserSignIn = useStore(authStore, selectSigningInProvider);
  const busy = submitting || browserSignIn !== undefined;

  // Runs a form submission: clears the error, is busy until it ends, and
  // shows a failure's message.
  const submit = async (action: () => Promise<void>) => {
    setError(undefined);
    setSubmitting(true);
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSubmitting(false);
    }
  };

  const signInWithProvider = async (provider: OAuthProvider) => {
    setError(undefined);
    setSubmitting(true);
    try {
      await loginWithOAuth(provider);
    } catch (failure) {
      setError(oauthErrorMessage(failure, provider));
    } finally {
      setSubmitting(false);
    }
  };

  return { error, setError, busy, browserSignIn, submit, signInWithProvider };
}
