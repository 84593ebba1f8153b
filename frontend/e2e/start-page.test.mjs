// The built start page in headless Chromium, against the real back-end.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { StdioBackend, artifactPath, launchBrowser, openFrontEnd } from "./stdioBackend.mjs";

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

test("the start page shows the desktop app connected once the back-end has answered", async () => {
  const backend = new StdioBackend();
  const { page, pageErrors, close } = await openFrontEnd(browser, backend);
  try {
    const status = page.locator("[data-shell-status]");
    await status.and(page.locator('[data-shell-status="connected"]')).waitFor({ timeout: 15000 });
    assert.equal(await status.textContent(), "Connected to the desktop app.");
    assert.equal(await page.title(), "Lumvane AI");
    await page.screenshot({ path: artifactPath("browser-start-page.png") });
    assert.deepEqual(pageErrors, []);
  } finally {
    await close();
    assert.equal(await backend.stop(), 0, backend.stderr);
  }
});

test("calls reach the page with the back-end's own answers, and its events stream in", async () => {
  const backend = new StdioBackend();
  const { page, close } = await openFrontEnd(browser, backend);
  try {
    await page.waitForSelector('[data-shell-status="connected"]', { timeout: 15000 });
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
      };
    });
    assert.deepEqual(results.unknown, { error: "Command Auth_me not found" });
    assert.match(results.badArgs.error, /^invalid args `enabled` for command `set_debug_log_emit`: /);
    assert.deepEqual(results.emit, { value: null });

    backend.writeRaw("{not json");  // the host logs it, and the log line is an event
    await page.waitForFunction(() => window.__seenLogs.length > 0, null, { timeout: 10000 });
    assert.deepEqual(await page.evaluate(() => window.__seenLogs), ["[shell] ignored malformed call line"]);
  } finally {
    await close();
    assert.equal(await backend.stop(), 0, backend.stderr);
  }
});

test("outside the desktop shell the start page still renders", async () => {
  const { page, pageErrors, close } = await openFrontEnd(browser, null);
  try {
    await page.waitForSelector('[data-shell-status="outside"]', { timeout: 15000 });
    assert.equal(await page.locator("[data-shell-status]").textContent(), "Running outside the desktop app.");
    assert.deepEqual(pageErrors, []);
  } finally {
    await close();
  }
});
