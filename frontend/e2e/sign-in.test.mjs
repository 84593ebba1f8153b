// The built front-end in headless Chromium against the real back-end: the
// first start, registration, a reload that restores the session, sign-out.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { StdioBackend, artifactPath, launchBrowser, openFrontEnd, signInCard } from "./stdioBackend.mjs";

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

test("a new user registers, the session survives a reload, and signing out returns to the sign-in card", async () => {
  const backend = new StdioBackend();
  const { page, pageErrors, close } = await openFrontEnd(browser, backend);
  try {
    assert.equal(await page.title(), "Lumvane AI");
    const login = await signInCard(page);
    await page.screenshot({ path: artifactPath("browser-sign-in.png") });
    await login.getByRole("button", { name: "Create an account" }).click();

    const card = await signInCard(page, "Create your account");
    await card.getByLabel("Full name").fill("Ana Lima");
    await card.getByLabel("Email Address").fill("ana@studio.test");
    await card.getByLabel("Studio name").fill("North Light");
    await card.getByLabel("Password", { exact: true }).fill("abcde");
    await card.getByLabel("Confirm password").fill("abcde");
    await card.getByRole("button", { name: "Create account" }).click();
    assert.equal(await card.getByRole("alert").textContent(), "Password must be at least 6 characters.");

    await card.getByLabel("Password", { exact: true }).fill("secret-42");
    await card.getByLabel("Confirm password").fill("secret-42");
    await card.getByRole("button", { name: "Create account" }).click();
    const frame = page.getByTestId("app-shell");
    await frame.waitFor({ timeout: 15000 });
    assert.equal(await page.getByRole("dialog").count(), 0);
    await page.screenshot({ path: artifactPath("browser-signed-in.png") });

    // The profile shows what the back-end registered.
    await page.getByRole("button", { name: "Help" }).click();
    await page.getByRole("menuitem", { name: "Manage Account..." }).click();
    assert.equal(await page.getByLabel("Full name").inputValue(), "Ana Lima");
    assert.equal(await page.getByLabel("Email").inputValue(), "ana@studio.test");
    assert.equal(await page.getByLabel("Studio name").inputValue(), "North Light");

    await page.reload();
    await frame.waitFor({ timeout: 15000 });
    assert.equal(await page.getByRole("dialog").count(), 0);

    await page.getByRole("button", { name: "Help" }).click();
    await page.getByRole("menuitem", { name: "Sign Out..." }).click();
    await signInCard(page);
    await page.reload();
    await signInCard(page);

    // The same account signs in again with its password.
    await page.getByLabel("Email Address").fill("ANA@studio.test");
    await page.getByLabel("Password", { exact: true }).fill("wrong-password");
    await page.getByRole("button", { name: "Login now" }).click();
    assert.equal(await page.getByRole("alert").textContent(), "Invalid email or password");
    await page.getByLabel("Password", { exact: true }).fill("secret-42");
    await page.getByRole("button", { name: "Login now" }).click();
    await frame.waitFor({ timeout: 15000 });
    assert.deepEqual(pageErrors, []);
  } finally {
    await close();
    assert.equal(await backend.stop(), 0, backend.stderr);
  }
});

test("the splash holds the page until the back-end's models are prepared and preloaded", async () => {
  const backend = new StdioBackend();
  const phases = [];
  backend.onEvent((event, payload) => {
    if (event === "models://progress") phases.push(payload);
  });
  const { page, close } = await openFrontEnd(browser, backend);
  try {
    await signInCard(page);
    // The gate opened on the real bootstrap: its download steps, then ready.
    const ready = phases.findIndex((p) => p.phase === "ready");
    assert.ok(ready > 0, JSON.stringify(phases));
    assert.ok(phases.slice(0, ready).every((p) => p.phase === "download" && !p.ready && p.fraction < 1));
    assert.deepEqual(phases[ready], { phase: "ready", message: "Ready", fraction: 1, ready: true, error: null });
    const status = await backend.call("models_bootstrap_status", {});
    assert.deepEqual(status.resolve, { ready: true, finished: true, error: null });
    // The bundle is preloaded behind the open gate.
    for (let i = 0; i < 300; i++) {
      const logs = (await backend.call("get_debug_logs", {})).resolve;
      if (logs.some((e) => e.message === "[models] ActiveModelBundle preloaded")) break;
      assert.ok(i < 299, "no preload logged");
      await new Promise((done) => setTimeout(done, 50));
    }
    assert.equal(phases.at(-1).phase, "preload");
  } finally {
    await close();
    assert.equal(await backend.stop(), 0, backend.stderr);
  }
});

test("calls reach the page with the back-end's own answers, and its events stream in", async () => {
  const backend = new StdioBackend();
  const { page, close } = await openFrontEnd(browser, backend);
  try {
    await signInCard(page);
    const results = await page.evaluate(async () => {
      const ipc = window.__LUMVANE_IPC__;
      const outcome = (p) => p.then((value) => ({ value }), (error) => ({ error }));
      const seen = [];
      window.__seenLogs = seen;
      const handler = ipc.transformCallback((message) => seen.push(message.payload.message));
      await ipc.invoke("plugin:event|listen", { event: "debug://log", target: { kind: "Any" }, handler });
      return {
        unknown: await outcome(ipc.invoke("Auth_me", {})),
        badArgs: await outcome(ipc.invoke("set_debug_log_emit", { enabled: "yes" })),
        emit: await outcome(ipc.invoke("set_debug_log_emit", { enabled: true })),
        refused: await outcome(ipc.invoke("plugin:window|set_title", { title: "x" })),
      };
    });
    assert.deepEqual(results.unknown, { error: "Command Auth_me not found" });
    assert.match(results.badArgs.error, /^invalid args `enabled` for command `set_debug_log_emit`: /);
    assert.deepEqual(results.emit, { value: null });
    assert.deepEqual(results.refused, { error: "Command plugin:window|set_title not allowed by ACL" });

    backend.writeRaw("{not json"); // the host logs it, and the log line is an event
    // The model preload may still be logging meanwhile: only the shell's lines count here.
    await page.waitForFunction(() => window.__seenLogs.some((m) => m.startsWith("[shell] ")), null, { timeout: 10000 });
    const shellLines = await page.evaluate(() => window.__seenLogs.filter((m) => m.startsWith("[shell] ")));
    assert.deepEqual(shellLines, ["[shell] ignored malformed call line"]);
  } finally {
    await close();
    assert.equal(await backend.stop(), 0, backend.stderr);
  }
});

test("outside the desktop shell the page skips the model gate and shows the sign-in card", async () => {
  const { page, pageErrors, close } = await openFrontEnd(browser, null);
  try {
    await signInCard(page);
    assert.equal(await page.getByTestId("splash-screen").count(), 0);
    assert.deepEqual(pageErrors, []);
  } finally {
    await close();
  }
});
