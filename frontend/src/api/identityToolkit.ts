// The sign-in service's Identity Toolkit: "accounts:signInWithIdp" exchanges
// a provider's ID token for the service's own signed-in user.
export interface IdentityToolkitConfig {
  apiKey: string;
  identityToolkitUrl: string;
}

export interface IdpSignIn {
  localId: string;
  email?: string;
  idToken: string;
}

export async function signInWithIdp(
  { apiKey, identityToolkitUrl }: IdentityToolkitConfig,
  providerId: "google.com" | "apple.com",
  idToken: string,
  rawNonce?: string,
): Promise<IdpSignIn> {
  const postBody = new URLSearchParams({ id_token: idToken, providerId });
  if (rawNonce) postBody.set("nonce", rawNonce);
  const response = await fetch(`${identityToolkitUrl}/accounts:signInWithIdp?key=${encodeURIComponent(apiKey)}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({
      postBody: postBody.toString(),
      requestUri: "http://localhost",
      returnIdpCredential: true,
      returnSecureToken: true,
    }),
  });
  const body = (await response.json().catch(() => null)) as Record<string, unknown> | null;
  if (!response.ok || !body || typeof body.idToken !== "string") {
    const error = body?.error as { message?: unknown } | undefined;
    throw new Error(typeof error?.message === "string" ? error.message : `signInWithIdp failed (HTTP ${response.status})`);
  }
  return {
    localId: String(body.localId ?? ""),
    email: typeof body.email === "string" ? body.email : undefined,
    idToken: body.idToken,
  };
}
