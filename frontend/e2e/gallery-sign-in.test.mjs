// A Google sign-in in the built front-end against the real back-end, with
// loopback stand-ins for Google, the sign-in service and the gallery: the
// signed-in frame reads the gallery profile with the gallery's ID token as
// bearer and hands that token to the back-end.
import assert from "node:assert/strict";
import { generateKeyPairSync, sign } from "node:crypto";
import { createServer } from "node:net";
import { after, before, test } from "node:test";
import { LoopbackService } from "./loopbackService.mjs";
import { StdioBackend, launchBrowser, openFrontEnd, signInCard } from "./stdioBackend.mjs";

const PROJECT = "lumvane-e2e";
const GOOGLE_ID_TOKEN = "google-id-token.for-ana";
const { privateKey, publicKey } = generateKeyPairSync("rsa", { modulusLength: 2048 });

const b64url = (value) => Buffer.from(typeof value === "string" ? value : JSON.stringify(value)).toString("base64url");

// An ID token as the sign-in service issues it, signed with the stand-in's key.
function serviceIdToken(n) {
  const now = Math.floor(Date.now() / 1000);
  const head = `${b64url({ alg: "RS256", kid: "k1", typ: "JWT" })}.${b64url({
    iss: `https://securetoken.google.com/${PROJECT}`,
    aud: PROJECT,
    sub: "uid-ana",
    email: "ana@studio.test",
    email_verified: true,
    iat: now,
    exp: now + 3600,
    n,
    firebase: { sign_in_provider: "google.com" },
  })}`;
  return `${head}.${sign("sha256", Buffer.from(head), privateKey).toString("base64url")}`;
}

async function freePort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

test("after a Google sign-in the gallery profile is read with the gallery's ID token, then the stored agent switch applies", async () => {
  const service = await new LoopbackService().start();
  const issued = [];
  service.route("POST", "/google/token", () => ({ body: { access_token: "at", id_token: GOOGLE_ID_TOKEN } }));
  service.route("GET", "/jwks", () => ({ body: { keys: [{ ...publicKey.export({ format: "jwk" }), kid: "k1", alg: "RS256", use: "sig" }] } }));
  service.route("POST", "/v1/accounts:signInWithIdp", () => {
    issued.push(serviceIdToken(issued.length + 1));
    return { body: { idToken: issued.at(-1), email: "ana@studio.test", localId: "uid-ana", isNewUser: false, expiresIn: "3600" } };
  });
  service.route("GET", "/api/users", () => ({ body: { ok: true, data: { id: 501, email_id: "ana@studio.test", name: "Ana Lima" } } }));

  const oauthPort = await freePort();
  const backend = new StdioBackend({
    env: {
      LUMVANE_GOOGLE_CLIENT_ID: "e2e-client",
      LUMVANE_GOOGLE_AUTH_URL: `${service.base}/google/auth`,
      LUMVANE_GOOGLE_TOKEN_URL: `${service.base}/google/token`,
      LUMVANE_OAUTH_REDIRECT_URI: `http://127.0.0.1:${oauthPort}/oauth/callback`,
      LUMVANE_FIREBASE_PROJECT_ID: PROJECT,
      LUMVANE_FIREBASE_JWKS_URL: `${service.base}/jwks`,
      VITE_LUMVANE_GALLERY_API_URL: `${service.base}/api/`,
      VITE_LUMVANE_UPLOAD_API_URL: `${service.base}/upload`,
      VITE_FIREBASE_IDENTITY_TOOLKIT_URL: `${service.base}/v1`,
      VITE_FIREBASE_API_KEY: "e2e-web-key",
    },
  });
  // The user's browser: it signs in at the provider and comes back.
  backend.onOpener((url) => {
    const state = new URL(url).searchParams.get("state");
    void fetch(`http://127.0.0.1:${oauthPort}/oauth/callback?code=the-code&state=${state}`).catch(() => {});
  });
  // The user switched the agent on in an earlier session.
  const store = await backend.call("plugin:store|load", { path: "settings.json", options: { autoSave: true } });
  await backend.call("plugin:store|set", { rid: store.resolve, key: "appSettings", value: { agentEnabled: true } });
  assert.equal((await backend.call("agent_status", {})).resolve.enabled, false);
  const { page, pageErrors, close } = await openFrontEnd(browser, backend);
  const galleryLines = [];
  page.on("console", (message) => {
    if (!message.text().startsWith("[lumvane-gallery]")) return;
    galleryLines.push(Promise.all(message.args().map((arg) => arg.jsonValue())).then(JSON.stringify, () => message.text()));
  });
  try {
    const card = await signInCard(page);
    await card.getByRole("button", { name: "Google", exact: true }).click();
    await page.getByTestId("app-shell").waitFor({ timeout: 20000 });

    for (let i = 0; service.sent("GET", "/api/users").length === 0; i++) {
      assert.ok(i < 200, "the gallery profile was never read");
      await new Promise((done) => setTimeout(done, 50));
    }
    // The desktop sign-in's exchange, then the gallery's own.
    const exchanges = service.sent("POST", "/v1/accounts:signInWithIdp");
    assert.equal(exchanges.length, 2);
    for (const exchange of exchanges) {
      assert.equal(exchange.query.get("key"), "e2e-web-key");
      assert.equal(JSON.parse(exchange.body).postBody, `id_token=${GOOGLE_ID_TOKEN}&providerId=google.com`);
    }
    const [profileRead] = service.sent("GET", "/api/users");
    assert.equal(profileRead.headers.authorization, `Bearer ${issued[1]}`);

    for (let i = 0; !backend.commands.some((c) => c.command === "set_gallery_id_token"); i++) {
      assert.ok(i < 100, "the back-end never got the gallery token");
      await new Promise((done) => setTimeout(done, 50));
    }
    const handed = backend.commands.find((c) => c.command === "set_gallery_id_token");
    assert.deepEqual(handed.payload, { token: issued[1] });

    // The stored agent switch takes effect once the profile has loaded.
    for (let i = 0; !(await backend.call("agent_status", {})).resolve.enabled; i++) {
      assert.ok(i < 100, "the stored agent switch was never applied");
      await new Promise((done) => setTimeout(done, 50));
    }
    assert.deepEqual(
      backend.commands.filter((c) => c.command === "agent_set_enabled").map((c) => c.payload),
      [{ enabled: true }],
    );
    assert.ok(Number.isInteger((await backend.call("agent_status", {})).resolve.port));

    const lines = await Promise.all(galleryLines);
    assert.ok(lines.some((line) => line.includes("users:request")), lines.join("\n"));
    for (const line of lines) {
      for (const token of [GOOGLE_ID_TOKEN, ...issued]) assert.ok(!line.includes(token.slice(0, 12)), line);
    }
    assert.deepEqual(pageErrors, []);
  } finally {
    await close();
    assert.equal(await backend.stop(), 0, backend.stderr);
    await service.stop();
  }
});
