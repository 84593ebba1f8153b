// Exporting a culled album in headless Chromium against the real back-end:
// Shift+E opens the dialog with the photo count, the "JPG (Small)" preset
// writes every listed photo no longer than 2048 px into the chosen folder,
// and on Linux the Lightroom pane and Preferences > Export say Lightroom
// Classic is not available. The dialog keeps its controls on screen at the
// window's opening and smallest sizes.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { createProject, writeShoot } from "./shoot.mjs";
import { StdioBackend, artifactPath, canvasJpegs, launchBrowser, openFrontEnd, registerAccount } from "./stdioBackend.mjs";

const LINUX_TEXT = "Lightroom Classic is not available on Linux. Use Folder export, or export from a Windows or macOS machine.";

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// Width and height from a JPEG's start-of-frame segment.
function jpegSize(bytes) {
  let at = 2;
  while (at + 9 < bytes.length) {
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc)
      return { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    at += 2 + length;
  }
  throw new Error("no frame header");
}

async function assertOnScreen(page, locator, what) {
  const box = await locator.boundingBox();
  const { width, height } = page.viewportSize();
  assert.ok(box && box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height, `${what}: ${JSON.stringify(box)} in ${width}×${height}`);
}

test("Shift+E exports a culled album with the small JPEG preset; Lightroom is not offered on Linux", async () => {
  const backend = new StdioBackend();
  const { page, pageErrors, close } = await openFrontEnd(browser, backend, { viewport: { width: 1280, height: 800 } });
  try {
    await registerAccount(page, { fullName: "Ana Sharma", email: "ana@studio.test", password: "secret-42" });
    const folder = join(backend.dataDir, "Shoots", "Harbour");
    await writeShoot(page, folder);
    // One frame larger than the small preset's long edge.
    const [large] = await canvasJpegs(page, 1, { width: 3000, height: 2000 });
    writeFileSync(join(folder, "IMG_LARGE.jpg"), large);
    await createProject(page, backend, "Harbour", folder);

    const workspace = page.getByTestId("cull-workspace");
    await workspace.getByRole("button", { name: "Start AI Culling" }).click({ timeout: 60000 });
    await page.getByRole("dialog", { name: "AI Automated Cull Preferences" }).getByRole("button", { name: "Start Cull" }).click();
    await page.locator('[data-testid="cull-workspace"][data-cull-phase="done"]').waitFor({ timeout: 120000 });

    // Every photo of the album, none selected: the export list is the whole shoot.
    await workspace.getByRole("checkbox", { name: "Selected", exact: true }).click();
    await page.keyboard.press("Control+d");
    const count = readdirSync(folder).filter((name) => name.endsWith(".jpg")).length;
    await workspace.getByTestId("cull-count").getByText(`${count} photos`, { exact: true }).waitFor();

    // Off the filter checkbox: keys typed into a field are the field's.
    await workspace.getByTestId("cull-count").click();
    await page.keyboard.press("Shift+E");
    const dialog = page.getByRole("dialog", { name: "Export" });
    await dialog.waitFor({ timeout: 5000 });
    await dialog.getByText(`${count} photos selected`, { exact: true }).waitFor();

    const out = join(backend.dataDir, "Exports");
    mkdirSync(out);
    backend.folderChoice = out;
    await dialog.getByRole("button", { name: /^JPG \(Small\)/ }).click();
    await dialog.getByText(`Exported ${count} to ${out}`, { exact: true }).waitFor({ timeout: 60000 });
    const written = readdirSync(out).filter((name) => name.toLowerCase().endsWith(".jpg"));
    assert.equal(written.length, count, written.join(", "));
    const sizes = written.map((name) => ({ name, ...jpegSize(readFileSync(join(out, name))) }));
    for (const s of sizes) assert.ok(Math.max(s.width, s.height) <= 2048, JSON.stringify(s));
    assert.ok(sizes.some((s) => Math.max(s.width, s.height) === 2048), `the large frame comes out at 2048 px: ${JSON.stringify(sizes)}`);
    const exportCall = backend.commands.find((c) => c.command === "export_photos");
    assert.deepEqual(exportCall.payload.request.settings, { imageType: "jpg", dimensionMode: "small", edgeMode: "long", sizeValue: 2048, sizeUnit: "pixels", quality: 80 });

    await dialog.getByRole("navigation", { name: "Export destinations" }).getByRole("button", { name: /Lightroom Classic/ }).click();
    await dialog.getByText(LINUX_TEXT, { exact: true }).waitFor({ timeout: 5000 });
    assert.equal(await dialog.getByRole("button", { name: `Export ${count} Photos to Lightroom` }).isDisabled(), true);
    assert.equal(await dialog.getByRole("button", { name: "Recheck Lightroom" }).isDisabled(), true);

    // The dialog at the window's opening and smallest sizes.
    for (const [width, height] of [[740, 540], [560, 360]]) {
      await page.setViewportSize({ width, height });
      await dialog.getByRole("navigation", { name: "Export destinations" }).getByRole("button", { name: "Folder" }).click();
      const last = dialog.getByRole("button", { name: `Export ${count} Photos` });
      await last.scrollIntoViewIfNeeded();
      await assertOnScreen(page, last, `export button at ${width}×${height}`);
      await assertOnScreen(page, dialog.getByRole("button", { name: "Close", exact: true }), `close at ${width}×${height}`);
      await assertOnScreen(page, dialog.getByRole("button", { name: /Lightroom Classic/ }), `destinations at ${width}×${height}`);
      await page.screenshot({ path: artifactPath(`browser-export-${width}x${height}.png`) });
    }
    await dialog.getByRole("button", { name: "Close", exact: true }).click();

    await page.keyboard.press("Control+Comma");
    const preferences = page.getByRole("dialog", { name: "Preferences" });
    await preferences.getByRole("button", { name: "Export", exact: true }).click();
    await preferences.getByText(LINUX_TEXT, { exact: true }).waitFor({ timeout: 5000 });
    assert.equal(await preferences.getByRole("button", { name: "Browse…" }).count(), 0);
    await page.screenshot({ path: artifactPath("browser-preferences-export.png") });
    assert.deepEqual(pageErrors, []);
  } finally {
    await close();
    assert.equal(await backend.stop(), 0, backend.stderr);
  }
});
