// Creating a project in headless Chromium against the real back-end: a new
// user creates a project on a folder of 12 JPEGs, sees the import running,
// and finds the project on the home page, imported and not yet culled.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { StdioBackend, artifactPath, canvasJpegs, launchBrowser, openFrontEnd, registerAccount } from "./stdioBackend.mjs";

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// Twelve small JPEGs, each a different colour.
async function writeJpegs(page, folder, count) {
  mkdirSync(folder, { recursive: true });
  const jpegs = await canvasJpegs(page, count, { width: 64, height: 48 });
  jpegs.forEach((bytes, i) => writeFileSync(join(folder, `IMG_${String(i + 1).padStart(4, "0")}.jpg`), bytes));
}

test("a new user creates a project on a folder of 12 JPEGs and watches it import", async () => {
  const backend = new StdioBackend();
  const { page, pageErrors, close } = await openFrontEnd(browser, backend);
  try {
    await registerAccount(page, { fullName: "Ana Sharma", email: "ana@studio.test", password: "secret-42" });
    const folder = join(backend.dataDir, "Shoots", "Sharma Wedding");
    await writeJpegs(page, folder, 12);
    await page.getByText("No projects yet.").waitFor({ timeout: 30000 });

    await page.getByRole("button", { name: "+ Create New Project" }).click();
    const dialog = page.getByRole("dialog", { name: "Create New Project" });
    await dialog.getByLabel("Project name *").fill("Sharma Wedding");
    assert.equal(await dialog.getByRole("button", { name: "Next" }).isDisabled(), true);
    backend.folderChoice = folder;
    await dialog.getByRole("button", { name: "Select import folder" }).click();
    await dialog.getByTestId("chosen-folder").getByText(folder).waitFor({ timeout: 15000 });
    await dialog.getByRole("button", { name: "Next" }).click();
    await dialog.getByText(folder).waitFor();
    await dialog.getByRole("button", { name: "Next" }).click();
    await dialog.getByRole("radio", { name: /Weddings & Engagements/ }).click();
    await page.screenshot({ path: artifactPath("browser-create-project.png") });
    await dialog.getByRole("button", { name: "Create Project" }).click();

    // The album opens on its import; the banner shows it running, then done.
    // A fast machine can finish 12 files before the album opens: then it opens
    // straight on the culling view and the banner is never drawn.
    await page
      .getByText(/Project created\. Indexing (photos in background…|complete — 12 files processed)/)
      .or(page.locator('[data-view="cull"]'))
      .first()
      .waitFor({ timeout: 30000 });
    await page.screenshot({ path: artifactPath("browser-import-banner.png") });
    await page.waitForFunction(() => document.querySelector("[data-view]")?.getAttribute("data-view") === "cull", null, { timeout: 30000 });

    await page.getByRole("button", { name: "Home" }).first().click();
    const card = page.getByTestId("project-card");
    await card.getByText(/^12 photos • [A-Z][a-z]{2} \d{1,2}$/).waitFor({ timeout: 30000 });
    await card.getByText("Unculled").waitFor();
    await page.screenshot({ path: artifactPath("browser-project-card.png") });
    assert.deepEqual(pageErrors, []);
  } finally {
    await close();
    assert.equal(await backend.stop(), 0, backend.stderr);
  }
});
