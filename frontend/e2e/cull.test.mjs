// Culling an album in headless Chromium against the real back-end: a new user
// imports a folder with two bursts and a lone frame, starts a cull, watches it
// run, and reviews the result: the grid opens on the AI's "Selected" photos,
// and without that filter each burst collapses to its representative.
import assert from "node:assert/strict";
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

test("a new user culls an imported album and reviews the bursts by their representatives", async () => {
  const backend = new StdioBackend();
  const progress = [];
  backend.onEvent((event, payload) => event === "cull://progress" && progress.push(payload));
  const { page, pageErrors, close } = await openFrontEnd(browser, backend, { viewport: { width: 1280, height: 800 } });
  try {
    await registerAccount(page, { fullName: "Ana Sharma", email: "ana@studio.test", password: "secret-42" });
    const folder = join(backend.dataDir, "Shoots", "Garden Party");
    const count = await writeShoot(page, folder);
    await createProject(page, backend, "Garden Party", folder);

    // The import ends on the culling view, which offers the start.
    const workspace = page.getByTestId("cull-workspace");
    await workspace.getByRole("button", { name: "Start AI Culling" }).click({ timeout: 60000 });
    const dialog = page.getByRole("dialog", { name: "AI Automated Cull Preferences" });
    await dialog.getByRole("button", { name: "Start Cull" }).click();

    // The progress panel, unless the run already ended by the time it draws.
    await workspace
      .getByText("Culling Your Project")
      .or(page.locator('[data-testid="cull-workspace"][data-cull-phase="done"]'))
      .first()
      .waitFor({ timeout: 15000 });
    await page.screenshot({ path: artifactPath("browser-cull-progress.png") });
    await page.locator('[data-testid="cull-workspace"][data-cull-phase="done"]').waitFor({ timeout: 120000 });
    const last = progress.at(-1);
    assert.equal(last.status, "completed", JSON.stringify(progress));
    assert.ok(progress.some((p) => p.phase === "features"));

    // Opens on the AI's selected photos.
    const selectedBox = workspace.getByRole("checkbox", { name: "Selected", exact: true });
    assert.equal(await selectedBox.isChecked(), true);
    const runId = last.cullRunId;
    const results = (await backend.call("list_cull_results", { cullRunId: runId })).resolve;
    const groups = (await backend.call("list_cull_scene_groups", { cullRunId: runId })).resolve;
    const selected = results.filter((r) => r.label === "selected").map((r) => String(r.photoId));
    const cards = () => workspace.locator(".photo-card").evaluateAll((els) => els.map((e) => e.getAttribute("data-photo-id")));
    assert.deepEqual(new Set(await cards()), new Set(selected));
    const countText = selected.length < count ? `${selected.length} of ${count} photos` : `${count} photos`;
    await workspace.getByTestId("cull-count").getByText(countText, { exact: true }).waitFor();
    await page.screenshot({ path: artifactPath("browser-cull-selected.png") });

    // The whole run: every scene group stands as its rank-1 member.
    await selectedBox.click();
    await workspace.getByTestId("cull-count").getByText(`${count} photos`, { exact: true }).waitFor();
    const grouped = await cards();
    const inGroups = groups.flatMap((g) => g.members.map((m) => String(m.photoId)));
    const representatives = groups.map((g) => String(g.members.find((m) => m.groupRank === 1).photoId));
    assert.ok(groups.some((g) => g.members.length >= 3), `two bursts expected in ${JSON.stringify(groups)}`);
    assert.equal(grouped.length, count - inGroups.length + groups.length);
    for (const id of representatives) assert.ok(grouped.includes(id), `representative ${id} shown`);
    for (const id of inGroups.filter((id) => !representatives.includes(id))) assert.ok(!grouped.includes(id), `member ${id} hidden`);

    // A photo's scores in the right aside.
    await workspace.locator(`.photo-card[data-photo-id="${representatives[0]}"]`).click();
    const scores = page.getByRole("list", { name: "Photo" });
    await scores.getByText("Photo sharpness").waitFor();
    await scores.getByText(/^(Score: \d+|—)$/).first().waitFor();
    await page.screenshot({ path: artifactPath("browser-cull-grouped.png") });
    assert.deepEqual(pageErrors, []);
  } finally {
    await close();
    assert.equal(await backend.stop(), 0, backend.stderr);
  }
});
