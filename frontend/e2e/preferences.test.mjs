// Preferences and the debug console in headless Chromium against the real
// back-end: Ctrl+"," opens the dialog, and debug mode streams the
// back-end's log lines into the console page.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { StdioBackend, artifactPath, launchBrowser, openFrontEnd, registerAccount } from "./stdioBackend.mjs";

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

test("Ctrl+, opens Preferences, and debug mode shows the back-end's live log lines", async () => {
  const backend = new StdioBackend();
  const { page, pageErrors, close } = await openFrontEnd(browser, backend);
  try {
    await registerAccount(page, { fullName: "Rui Costa", email: "rui@studio.test", password: "secret-42" });

    // No debug console while debug mode is off.
    await page.getByRole("button", { name: "Help" }).click();
    assert.equal(await page.getByRole("menuitemcheckbox", { name: "Debug Console" }).count(), 0);
    await page.keyboard.press("Escape");

    // A submenu opens beside its row, inside the window.
    await page.getByRole("button", { name: "Photo" }).click();
    await page.getByRole("menuitem", { name: "Set Color Label" }).hover();
    const colors = page.getByRole("menu", { name: "Set Color Label" });
    await colors.waitFor({ timeout: 5000 });
    const box = await colors.boundingBox();
    assert.ok(box.x + box.width <= 740 - 8 && box.y + box.height <= 540 - 8, JSON.stringify(box));
    await page.screenshot({ path: artifactPath("browser-photo-menu.png") });
    await page.keyboard.press("Escape");

    await page.keyboard.press("Control+Comma");
    const preferences = page.getByRole("dialog", { name: "Preferences" });
    await preferences.waitFor({ timeout: 5000 });
    // The mock-up sections name this system's facts: a Linux data folder and Vulkan.
    await preferences.getByRole("button", { name: "Cache", exact: true }).click();
    const cache = await preferences.textContent();
    for (const fact of ["Cache on: /home", 'Store a copy of all Smart previews locally on "/home"', "/home/photographer/Pictures/Lumvane"])
      assert.ok(cache.includes(fact), fact);
    assert.ok(!cache.includes("C:"), cache);
    await preferences.getByRole("button", { name: "Performance", exact: true }).click();
    assert.ok((await preferences.textContent()).includes("Vulkan: System GPU — details shown when available."));
    await preferences.getByRole("button", { name: "General", exact: true }).click();
    await preferences.getByRole("switch", { name: "Enable debug mode" }).click();
    assert.equal(await preferences.getByRole("switch", { name: "Enable debug mode" }).getAttribute("aria-checked"), "true");
    await page.screenshot({ path: artifactPath("browser-preferences.png") });
    await preferences.getByRole("button", { name: "Done" }).click();

    await page.getByRole("button", { name: "Help" }).click();
    await page.getByRole("menuitemcheckbox", { name: "Debug Console" }).click();
    const log = page.getByRole("log");
    await log.waitFor({ timeout: 5000 });

    backend.writeRaw("{not json"); // the host logs it, and the log line streams to the page
    await log.getByText("[shell] ignored malformed call line").first().waitFor({ timeout: 10000 });
    assert.match(await log.textContent(), /\d\d:\d\d:\d\d\.\d\d\d \[shell\] ignored malformed call line/);
    await page.screenshot({ path: artifactPath("browser-debug-console.png") });
    assert.deepEqual(pageErrors, []);
  } finally {
    await close();
    assert.equal(await backend.stop(), 0, backend.stderr);
  }
});

test("the AI agent switch turns the server on and shows its note", async () => {
  const backend = new StdioBackend();
  const { page, pageErrors, close } = await openFrontEnd(browser, backend);
  try {
    await registerAccount(page, { fullName: "Rui Costa", email: "rui@studio.test", password: "secret-42" });
    await page.keyboard.press("Control+Comma");
    const preferences = page.getByRole("dialog", { name: "Preferences" });
    await preferences.getByRole("button", { name: "AI agent", exact: true }).click();
    const toggle = preferences.getByRole("switch", { name: "Let an external AI control this open Lumvane window" });
    assert.equal(await toggle.getAttribute("aria-checked"), "false");
    await toggle.click();
    await preferences.getByText(/^The connection is on, but the lumvane_mcp helper was not found next to the app\.|^Point Claude, Cursor, or Codex at this helper: /).waitFor({ timeout: 10000 });
    assert.equal(await toggle.getAttribute("aria-checked"), "true");
    assert.ok((await preferences.textContent()).includes("Off by default. Lumvane has to stay open."));
    const on = (await backend.call("agent_status", {})).resolve;
    assert.equal(on.enabled, true);
    assert.ok(Number.isInteger(on.port) && on.port > 0, JSON.stringify(on));
    await page.screenshot({ path: artifactPath("browser-preferences-agent.png") });
    await preferences.getByRole("button", { name: "Done" }).click();
    assert.deepEqual(pageErrors, []);
  } finally {
    await close();
    assert.equal(await backend.stop(), 0, backend.stderr);
  }
});
