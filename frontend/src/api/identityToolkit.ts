// The sign-in service's Identity Toolkit: "accounts:signInWithIdp" exchanges
// a Google or Apple ID token for the service's own ID token. The browser
// sign-ins and the gallery's sign-in both go through here.
export interface IdentityToolkitConfig {
  apiKey: string;
  identityToolkitUrl: string;
}

export type IdpProviderId = "google.com" | "apple.com";

export interface IdpSignIn {
  idToken: string;
  email?: string;
  localId?: string;
  isNewUser: boolean;
  // Seconds the ID token lives, as the service sends it.
  expiresIn?: string;
}

// A refusal of the Identity Toolkit: the HTTP status and the service's code,
// its error message ("MISSING_ID_TOKEN" when a success carried no token).
export class FirebaseAuthError extends Error {
  readonly status: number;
  readonly code: string;

  constructor(message: string, status: number, code: string) {
    super(message);
    this.name = "FirebaseAuthError";
    this.status = status;
    this.code = code;
  }
}

// The local host over plain HTTP, without port or path: what the service
// expects of an installed application.
export const IDP_REQUEST_URI = "http://localhost";

export const signInWithIdpUrl = (identityToolkitUrl: string) => `${identityToolkitUrl.replace(/\/$/, "")}/accounts:signInWithIdp`;

function postBody(idToken: string, providerId: IdpProviderId, nonce?: string): string {
  const fields = [`id_token=${encodeURIComponent(idToken)}`, `providerId=${encodeURIComponent(providerId)}`];
  const trimmedNonce = nonce?.trim();
  if (trimmedNonce) fields.push(`nonce=${encodeURIComponent(trimmedNonce)}`);
  return fields.join("&");
}

function refusalMessage(body: unknown): string {
  if (typeof body !== "object" || body === null) return "";
  const { message, error } = body as { message?: unknown; error?: unknown };
  if (typeof message === "string") return message;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return typeof error === "string" ? error : "";
}

// Throws FirebaseAuthError on a refusal or an answer without an ID token;
// a network failure passes through as the fetch error.
export async function signInWithIdp(
  { apiKey, identityToolkitUrl }: IdentityToolkitConfig,
  providerId: IdpProviderId,
  idToken: string,
  nonce?: string,
): Promise<IdpSignIn> {
  const response = await fetch(`${signInWithIdpUrl(identityToolkitUrl)}?key=${encodeURIComponent(apiKey)}`, {
    method: "POST",
    headers: { Accept: "application/json", "Content-Type": "application/json" },
    body: JSON.stringify({
      postBody: postBody(idToken, providerId, nonce),
      requestUri: IDP_REQUEST_URI,
      returnSecureToken: true,
      returnIdpCredential: true,
    }),
  });
  const text = await response.text().catch(() => "");
  let body: unknown = null;
  try {
    body = text ? JSON.parse(text) : null;
  } catch {
    body = null;
  }
  if (!response.ok) {
    const reason = refusalMessage(body);
    throw new FirebaseAuthError(reason || `Firebase signInWithIdp failed (${response.status})`, response.status, reason);
  }
  const answer = (body ?? {}) as Record<string, unknown>;
  if (typeof answer.idToken !== "string") {
    throw new FirebaseAuthError("Firebase signInWithIdp did not return an idToken.", response.status, "MISSING_ID_TOKEN");
  }
  return {
    idToken: answer.idToken,
    email: typeof answer.email === "string" ? answer.email : undefined,
    localId: typeof answer.localId === "string" ? answer.localId : undefined,
    isNewUser: answer.isNewUser === true,
    expiresIn: typeof answer.expiresIn === "string" ? answer.expiresIn : undefined,
  };
}
