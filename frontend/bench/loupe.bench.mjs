// Loupe benchmark in headless Chromium against the real back-end, on an
// imported album of 5,000 photos (LOUPE_BENCH_PHOTOS to change it):
// - switch latency: Right arrow to the frame that shows the next photo, its
//   fit preview prefetched while the previous one was shown (goal: one frame);
// - zoom detail latency: a pinch to 4× until the zoom window is drawn (150 ms
//   settle + the back-end's render + loading), beside the back-end's own
//   time for each zoom-window call.
import { copyFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import {
  StdioBackend,
  importAndStayInImportView,
  launchBrowser,
  openFrontEnd,
  registerAccount,
  writeDetailedJpegs,
} from "../e2e/stdioBackend.mjs";

const PHOTOS = Number(process.env.LOUPE_BENCH_PHOTOS ?? 5000);
const DISTINCT = 16;
const STEPS = 40;
const ZOOMS = 15;
const FRAME_MS = 1000 / 60;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const median = (values) => percentile(values, 50);
const fmt = (ms) => `${ms.toFixed(1)} ms`;

// Runs in the page: Right arrow, then the frame in which the next photo's
// image is loaded and shown.
function stepToNext() {
  return new Promise((resolve) => {
    const base = () => document.querySelector('[data-testid="display-box"] img');
    const before = base()?.getAttribute("src");
    const t0 = performance.now();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true, cancelable: true }));
    const check = () => {
      const img = base();
      const src = img?.getAttribute("src");
      if (src && src !== before && img.complete && img.naturalWidth > 0) {
        resolve({ ms: performance.now() - t0, fit: src.includes("_fit.jpg") });
      } else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

// Runs in the page: one pinch to 4× about the centre, then the frame in which
// the zoom window's file is drawn.
function zoomToDetail() {
  return new Promise((resolve, reject) => {
    const viewer = document.querySelector('[data-testid="zoom-pan-viewer"]');
    const rect = viewer.getBoundingClientRect();
    const event = new WheelEvent("wheel", {
      deltaY: -Math.log(4) / 0.009,
      ctrlKey: true,
      clientX: rect.left + rect.width / 2,
      clientY: rect.top + rect.height / 2,
      bubbles: true,
      cancelable: true,
    });
    const t0 = performance.now();
    viewer.dispatchEvent(event);
    const check = () => {
      const win = document.querySelector('[data-testid="zoom-window"]');
      if (win && win.complete && win.naturalWidth > 0) resolve(performance.now() - t0);
      else if (performance.now() - t0 > 20000) reject(new Error("no zoom window within 20 s"));
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

async function main() {
  const browser = await launchBrowser();
  const backend = new StdioBackend();
  const { page, deliver, close } = await openFrontEnd(browser, backend, { viewport: { width: 1280, height: 800 } });
  try {
    await registerAccount(page, { fullName: "Bench User", email: "bench@studio.test", password: "secret-42" });
    const folder = join(backend.dataDir, "Shoots", "Bench");
    const originals = join(backend.dataDir, "originals");
    await writeDetailedJpegs(page, originals, DISTINCT, 1800, 1200);
    mkdirSync(folder, { recursive: true });
    for (let i = 0; i < PHOTOS; i++) {
      const source = join(originals, `IMG_${String((i % DISTINCT) + 1).padStart(4, "0")}.jpg`);
      copyFileSync(source, join(folder, `IMG_${String(i + 1).padStart(5, "0")}.jpg`));
    }
    await page.getByText("No projects yet.").waitFor({ timeout: 30000 });
    const importStart = performance.now();
    await importAndStayInImportView(page, backend, deliver, "Bench", folder, PHOTOS, 30 * 60 * 1000);
    const importSeconds = (performance.now() - importStart) / 1000;

    await page.locator(".photo-card").first().dblclick();
    await page.getByTestId("loupe-view").waitFor({ timeout: 15000 });

    const switches = [];
    let fromFit = 0;
    for (let i = 0; i < STEPS; i++) {
      // Time for the neighbour's fit preview to be asked for and prefetched.
      await sleep(500);
      const step = await page.evaluate(stepToNext);
      switches.push(step.ms);
      if (step.fit) fromFit++;
    }

    const zooms = [];
    const zoomCallsBefore = backend.commands.length;
    for (let i = 0; i < ZOOMS; i++) {
      await sleep(500);
      await page.evaluate(stepToNext);
      await sleep(300);
      zooms.push(await page.evaluate(zoomToDetail));
    }
    const renders = backend.commands
      .slice(zoomCallsBefore)
      .filter((c) => c.command === "request_zoom_window_cmd" && c.ms !== null && c.payload.request.highQuality === false)
      .map((c) => c.ms);

    console.log(`Loupe benchmark: album of ${PHOTOS.toLocaleString("en-US")} photos (${DISTINCT} distinct 1800×1200 JPEGs), imported in ${importSeconds.toFixed(1)} s`);
    console.log(
      `  switch to the next photo, neighbour prefetched: median ${fmt(median(switches))} (${(median(switches) / FRAME_MS).toFixed(1)} frames), ` +
        `p95 ${fmt(percentile(switches, 95))}; ${fromFit}/${STEPS} showed the fit preview at once (goal: one frame)`,
    );
    console.log(
      `  zoom to 4× until the zoom window is drawn: median ${fmt(median(zooms))}, p95 ${fmt(percentile(zooms, 95))} ` +
        `(150 ms settle + back-end render ${fmt(median(renders))} median, p95 ${fmt(percentile(renders, 95))}, over ${renders.length} fast windows)`,
    );
  } finally {
    await close();
    const code = await backend.stop();
    await browser.close();
    if (code !== 0) throw new Error(`the back-end exited with ${code}: ${backend.stderr.slice(-2000)}`);
  }
}

await main();
