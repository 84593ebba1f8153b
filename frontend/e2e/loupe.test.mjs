// The loupe in headless Chromium against the real back-end: a photo of an
// imported album opens by double-click, its fit preview shows, zooming to 4×
// asks the back-end for zoom windows and draws the file it writes, and
// Escape returns to the grid.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, test } from "node:test";
import {
  StdioBackend,
  artifactPath,
  importAndStayInImportView,
  launchBrowser,
  openFrontEnd,
  registerAccount,
  writeDetailedJpegs,
} from "./stdioBackend.mjs";

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// The state of the loupe's images: the base image's natural size, and the
// zoom window's address and whether its file has been drawn.
const loupeImages = () => {
  const base = document.querySelector('[data-testid="display-box"] img');
  const win = document.querySelector('[data-testid="zoom-window"]');
  return {
    baseWidth: base?.naturalWidth ?? 0,
    scale: Number(document.querySelector('[data-testid="zoom-pan-viewer"]')?.dataset.scale ?? "0"),
    windowSrc: win?.getAttribute("src") ?? null,
    windowDrawn: !!win && win.complete && win.naturalWidth > 0,
  };
};

test("a photo of an imported album opens in the loupe, and zooming to 4× draws a zoom window from the back-end", async () => {
  const backend = new StdioBackend();
  const { page, pageErrors, deliver, close } = await openFrontEnd(browser, backend, { viewport: { width: 1280, height: 800 } });
  try {
    await registerAccount(page, { fullName: "Lena Ortiz", email: "lena@studio.test", password: "secret-42" });
    const folder = join(backend.dataDir, "Shoots", "Ortiz Portraits");
    await writeDetailedJpegs(page, folder, 4, 3000, 2000);
    await page.getByText("No projects yet.").waitFor({ timeout: 30000 });
    await importAndStayInImportView(page, backend, deliver, "Ortiz Portraits", folder, 4);

    await page.locator(".photo-card").first().dblclick();
    await page.getByTestId("loupe-view").waitFor({ timeout: 15000 });
    await page.getByText(/^IMG_000\d\.jpg · 1 \/ 4$/).waitFor();
    // The fit preview (at most 2048 px) replaces the thumbnail.
    await page.waitForFunction(() => document.querySelector('[data-testid="display-box"] img')?.naturalWidth === 2048, null, {
      timeout: 60000,
    });

    const viewer = page.getByTestId("zoom-pan-viewer");
    const box = await viewer.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    // Ten wheel notches: 1.15^10 ≈ 4.05.
    for (let i = 0; i < 10; i++) await page.mouse.wheel(0, -100);
    await page.waitForFunction(() => document.querySelector('[data-testid="zoom-window"]')?.naturalWidth > 0, null, { timeout: 30000 });
    const state = await page.evaluate(loupeImages);
    assert.ok(Math.abs(state.scale - 1.15 ** 10) < 0.01, `scale ${state.scale}`);
    assert.equal(state.windowDrawn, true);

    const requests = backend.commands.filter((c) => c.command === "request_zoom_window_cmd").map((c) => c.payload.request);
    assert.ok(requests.length >= 1);
    const last = requests.at(-1);
    assert.match(last.filePath, /IMG_000\d\.jpg$/);
    // At 4× only part of the photo shows: the window is cut to it, not the whole photo.
    assert.ok(last.width < 0.5 && last.height < 0.5, `window ${last.width} × ${last.height}`);
    assert.ok(requests.some((r) => r.highQuality === false));
    // The drawn window is the file the back-end wrote.
    assert.ok(state.windowSrc.includes(encodeURIComponent(backend.dataDir)), state.windowSrc);
    await page.screenshot({ path: artifactPath("browser-loupe-zoom.png") });

    await page.keyboard.press("Escape");
    await page.locator(".photo-card").first().waitFor({ timeout: 15000 });
    assert.equal(await page.getByTestId("loupe-view").count(), 0);
    assert.deepEqual(pageErrors, []);
  } finally {
    await close();
    assert.equal(await backend.stop(), 0, backend.stderr);
  }
});
