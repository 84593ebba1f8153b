// Overriding a cull's verdict in headless Chromium against the real back-end:
// after a cull that writes XMP, the user rates a photo 5 stars with the
// keyboard; the rating survives a reload of the window, the photo's sidecar
// says 5, and the survey shows it among its group.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { createProject, writeShoot } from "./shoot.mjs";
import { StdioBackend, artifactPath, launchBrowser, openFrontEnd, registerAccount } from "./stdioBackend.mjs";

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

const sidecarRating = (photoPath) => {
  const sidecar = [photoPath.replace(/\.[^.]+$/, ".xmp"), `${photoPath}.xmp`].find(existsSync);
  assert.ok(sidecar, `a sidecar beside ${photoPath}`);
  return execFileSync("exiftool", ["-s3", "-XMP:Rating", sidecar], { encoding: "utf8" }).trim();
};

async function waitFor(read, accept, what) {
  for (let i = 0; i < 100; i += 1) {
    const value = await read();
    if (accept(value)) return value;
    await new Promise((done) => setTimeout(done, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

test("a rating set with the keyboard after a cull survives a reload and reaches the sidecar", async () => {
  const backend = new StdioBackend();
  const progress = [];
  backend.onEvent((event, payload) => event === "cull://progress" && progress.push(payload));
  const { page, pageErrors, close } = await openFrontEnd(browser, backend);
  try {
    // A desktop-sized window: the grid beside both asides.
    await page.setViewportSize({ width: 1280, height: 800 });
    await registerAccount(page, { fullName: "Ana Sharma", email: "ana@studio.test", password: "secret-42" });
    const folder = join(backend.dataDir, "Shoots", "Garden Party");
    await writeShoot(page, folder);
    await createProject(page, backend, "Garden Party", folder);

    const workspace = page.getByTestId("cull-workspace");
    await workspace.getByRole("button", { name: "Start AI Culling" }).click({ timeout: 60000 });
    const dialog = page.getByRole("dialog", { name: "AI Automated Cull Preferences" });
    assert.equal(await dialog.getByRole("switch", { name: "Overwrite ratings in XMP files" }).getAttribute("aria-checked"), "true");
    await dialog.getByRole("button", { name: "Start Cull" }).click();
    await page.locator('[data-testid="cull-workspace"][data-cull-phase="done"]').waitFor({ timeout: 120000 });
    const cullRunId = progress.at(-1).cullRunId;

    // The whole run, one card per group; the first card's photo gets 5 stars.
    await workspace.getByRole("checkbox", { name: "Selected", exact: true }).click();
    const card = workspace.locator(".photo-card").first();
    const photoId = await card.getAttribute("data-photo-id");
    await card.click({ position: { x: 20, y: 30 } });
    await page.keyboard.press("5");
    const pill = page.getByTestId("cull-footer-pill");
    assert.equal(await pill.getByRole("button", { name: "Apply 5-star rating" }).getAttribute("aria-pressed"), "true");

    const rowOf = async () =>
      (await backend.call("list_cull_results", { cullRunId })).resolve.find((r) => String(r.photoId) === photoId);
    await waitFor(rowOf, (row) => row?.userRating === 5, "the user rating in the catalogue");
    const photos = (await backend.call("list_photos", { request: { albumId: Number(progress.at(-1).albumId), limit: 100000 } })).resolve;
    const photoPath = photos.find((p) => String(p.id) === photoId).filePath;
    await waitFor(async () => sidecarRating(photoPath), (rating) => rating === "5", "the sidecar's rating");

    await page.reload();
    await page.getByRole("button", { name: "Open Garden Party" }).click({ timeout: 30000 });
    await page.locator('[data-testid="cull-workspace"][data-cull-phase="done"]').waitFor({ timeout: 30000 });
    // A 5 is among the AI's selected photos, where the grid opens.
    const reopened = workspace.locator(`.photo-card[data-photo-id="${photoId}"]`);
    assert.equal(await reopened.getByRole("button", { name: "Apply 5-star rating" }).getAttribute("aria-pressed"), "true");
    assert.equal(await reopened.getByRole("button", { name: "Apply 4-star rating" }).getAttribute("aria-pressed"), "true");
    await page.screenshot({ path: artifactPath("browser-cull-override.png") });

    // The survey key opens the photo's group side by side, still rated 5.
    await reopened.click({ position: { x: 20, y: 30 } });
    await page.keyboard.press("n");
    const header = await page.getByTestId("survey-header").textContent({ timeout: 15000 });
    assert.match(header, /^Survey · (\d+ of \d+ in group|single photo)$/);
    const tile = page.locator(`[data-testid="survey-view"] [data-photo-id="${photoId}"][data-active="true"]`);
    assert.equal(await tile.getByRole("button", { name: "Apply 5-star rating" }).getAttribute("aria-pressed"), "true");
    await page.screenshot({ path: artifactPath("browser-cull-survey.png") });
    assert.deepEqual(pageErrors, []);
  } finally {
    await close();
    assert.equal(await backend.stop(), 0, backend.stderr);
  }
});
