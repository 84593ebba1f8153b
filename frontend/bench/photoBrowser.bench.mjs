// The photo browser under load, in headless Chromium against the real
// back-end: an album of 5,000 photos whose photo list is a generated
// list_photos answer and whose thumbnails are real JPEG files on disk. Both
// reach the page as fast as the shell gives them: the answer from inside the
// page, the files from a loopback server (the runner's own request hook would
// be measured instead of the page).
// Prints the time from opening the album to its first row of cards and to 60
// thumbnails shown, the frame times while scrolling at 7 columns, and how many
// rows the page holds meanwhile. Run by `make bench`; a figure, never a test.
import { createReadStream, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { availableParallelism, loadavg } from "node:os";
import { join, resolve } from "node:path";
import { StdioBackend, answerInPage, canvasJpegs, launchBrowser, openFrontEnd, registerAccount } from "../e2e/stdioBackend.mjs";

const PHOTOS = 5000;
const DISTINCT_IMAGES = 100;
const VIEWPORT = { width: 1280, height: 1024 };
const SCROLL_SECONDS = 4;
const SCROLL_PX_PER_SECOND = 3000;

// Thumbnails as the back-end writes them: one small JPEG per photo.
async function writeThumbnails(page, folder) {
  mkdirSync(folder, { recursive: true });
  const jpegs = await canvasJpegs(page, DISTINCT_IMAGES, { width: 320, height: 213 });
  const paths = [];
  for (let i = 0; i < PHOTOS; i++) {
    const path = join(folder, `IMG_${String(i + 1).padStart(4, "0")}.jpg`);
    writeFileSync(path, jpegs[i % DISTINCT_IMAGES]);
    paths.push(path);
  }
  return paths;
}

// A list_photos answer for the album: camera metadata present (no backfill),
// capture times a second apart; previews listed or not.
function photoList(albumId, shootFolder, thumbPaths, withPreviews) {
  return thumbPaths.map((thumb, i) => {
    const name = `IMG_${String(i + 1).padStart(4, "0")}.CR3`;
    const seconds = 36000 + i;
    const time = `${String(Math.floor(seconds / 3600)).padStart(2, "0")}:${String(Math.floor(seconds / 60) % 60).padStart(2, "0")}:${String(seconds % 60).padStart(2, "0")}`;
    return {
      id: albumId * 100000 + i + 1,
      albumId,
      filePath: join(shootFolder, name),
      fileName: name,
      fileSize: 24_000_000 + i,
      format: "cr3",
      status: "valid",
      previewPath: withPreviews ? thumb : null,
      cropViewPath: null,
      indexedAt: "2026-12-01 10:00:00",
      captureTime: `2026:11:28 ${time}`,
      cameraMake: "Canon",
      cameraModel: "EOS R5",
      lens: "RF24-70mm F2.8 L IS USM",
      width: 8192,
      height: 5464,
      iso: 400,
      aperture: 2.8,
      shutterSpeed: "1/250",
      focalLength: 50,
      hasWarning: false,
      hasFaces: false,
    };
  });
}

// The thumbnail files, served on a loopback address as the shell's file scheme
// serves them.
async function serveFiles(root) {
  const server = createServer((request, response) => {
    const file = resolve(decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname.slice(1)));
    if (!file.startsWith(resolve(root) + "/") || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": "image/jpeg" });
    createReadStream(file).pipe(response);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { base: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((done) => server.close(done)) };
}

// The real back-end, except that the bench albums read as still importing, so
// that they open on the import view, whose grid is the one measured.
// Everything else (events, the calls log, the data folder) is the back-end's own.
function benchShell(backend, benchIds) {
  const shell = Object.create(backend);
  shell.call = async (command, payload, bytes) => {
    const answer = await backend.call(command, payload, bytes);
    if ((command === "list_albums" || command === "get_album") && "resolve" in answer) {
      const mark = (a) => (benchIds.has(a.id) ? { ...a, status: "importing", photoCount: PHOTOS } : a);
      return { resolve: Array.isArray(answer.resolve) ? answer.resolve.map(mark) : mark(answer.resolve) };
    }
    return answer;
  };
  return shell;
}

// In the page: the bench albums' photo lists, no running import, and a
// thumbnail queue that announces each asked-for file at once (it is on disk).
function benchAnswer(albums, command, args) {
  const albumId = args?.request?.albumId ?? args?.albumId;
  const album = albums[albumId];
  if (!album) return undefined;
  if (command === "list_photos") return album.photos;
  if (command === "get_latest_import_job") return null;
  if (command !== "update_thumbnail_queue") return undefined;
  setTimeout(() => {
    for (const filePath of args.request.paths) {
      const previewPath = album.previews[filePath];
      if (previewPath) window.__lumvaneStdioEvent("thumbnail-generated", { albumId, filePath, previewPath });
    }
  }, 0);
  return null;
}

async function createAlbum(backend, name, rootPath) {
  mkdirSync(rootPath, { recursive: true });
  const done = new Promise((resolve) =>
    backend.onEvent((event, payload) => event === "import-complete" && resolve(payload)),
  );
  const answer = await backend.call("create_album", {
    request: { name, rootPath, photographyType: "weddings", includeSubfolders: true, generatePreviews: false },
  });
  if (!("resolve" in answer)) throw new Error(`create_album failed: ${JSON.stringify(answer.reject)}`);
  await done;
  return answer.resolve.albumId;
}

// Opens the album from the home page and times, in the page, its first row of
// cards and its first 60 thumbnails decoded and shown.
async function timeOpen(page, albumName) {
  await page.getByRole("button", { name: `Open ${albumName}` }).waitFor({ timeout: 30000 });
  await page.evaluate((label) => {
    const state = {};
    window.__benchOpen = state;
    const button = document.querySelector(`button[aria-label="${CSS.escape(label)}"]`);
    const tick = () => {
      const now = performance.now() - state.t0;
      if (state.firstRow === undefined && document.querySelector('[role="row"] .photo-card')) state.firstRow = now;
      const shown = [...document.querySelectorAll(".photo-card img")].filter((img) => img.complete && img.naturalWidth > 0);
      if (state.sixty === undefined && shown.length >= 60) state.sixty = now;
      if (state.sixty === undefined && now < 30000) requestAnimationFrame(tick);
    };
    state.t0 = performance.now();
    button.click();
    requestAnimationFrame(tick);
  }, `Open ${albumName}`);
  await page.waitForFunction(() => window.__benchOpen.sixty !== undefined || performance.now() - window.__benchOpen.t0 > 30000, null, {
    timeout: 35000,
  });
  return page.evaluate(() => ({ ...window.__benchOpen }));
}

// Scrolls the grid down at a steady speed and records every frame's length
// and the number of rows in the page.
async function timeScroll(page) {
  return page.evaluate(
    ({ seconds, speed }) =>
      new Promise((resolve) => {
        const grid = document.querySelector('[data-testid="photo-grid"]');
        const frames = [];
        let maxRows = 0;
        let start;
        let last;
        const step = (now) => {
          if (start === undefined) start = last = now;
          else frames.push(now - last);
          last = now;
          maxRows = Math.max(maxRows, grid.querySelectorAll('[role="row"]').length);
          const elapsed = (now - start) / 1000;
          grid.scrollTop = elapsed * speed;
          if (elapsed < seconds && grid.scrollTop + grid.clientHeight < grid.scrollHeight) requestAnimationFrame(step);
          else {
            const row = grid.querySelector('[role="row"]');
            const rowHeight = row ? row.getBoundingClientRect().height : 1;
            resolve({ frames, maxRows, visibleRows: Math.ceil(grid.clientHeight / rowHeight), columns: row?.children.length ?? 0, rowHeight });
          }
        };
        requestAnimationFrame(step);
      }),
    { seconds: SCROLL_SECONDS, speed: SCROLL_PX_PER_SECOND },
  );
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const ms = (v) => (v === undefined ? "not reached" : `${v.toFixed(1)} ms`);

async function main() {
  // Frames as fast as the page can make them: their length is the work they hold.
  const browser = await launchBrowser([
    "--disable-frame-rate-limit",
    "--disable-gpu-vsync",
    // The page may load the loopback file server's thumbnails.
    "--disable-features=LocalNetworkAccessChecks",
  ]);
  const backend = new StdioBackend();
  const benchIds = new Set();
  const thumbFolder = join(backend.dataDir, "thumbs");
  const files = await serveFiles(thumbFolder);
  const { page, pageErrors, close } = await openFrontEnd(browser, benchShell(backend, benchIds), {
    viewport: VIEWPORT,
    assetBase: files.base,
  });
  try {
    const thumbs = await writeThumbnails(page, thumbFolder);
    await registerAccount(page, { fullName: "Bench Mark", email: "bench@studio.test", password: "secret-42" });
    const shoots = join(backend.dataDir, "Shoots");
    const albums = {};
    for (const [name, withPreviews] of [["Listed previews", true], ["Announced previews", false]]) {
      const folder = join(shoots, name);
      const albumId = await createAlbum(backend, name, folder);
      const photos = photoList(albumId, folder, thumbs, withPreviews);
      albums[albumId] = { photos, previews: Object.fromEntries(photos.map((p, i) => [p.filePath, thumbs[i]])) };
      benchIds.add(albumId);
    }
    await answerInPage(page, benchAnswer, albums);
    await page.reload();
    await page.getByTestId("app-shell").waitFor({ timeout: 30000 });

    // Figures of a shared machine mean little without its load.
    const load = loadavg()[0].toFixed(1);
    console.log(
      `photo browser: ${PHOTOS.toLocaleString("en")} photos, ${VIEWPORT.width}×${VIEWPORT.height} window` +
        ` (load average ${load} on ${availableParallelism()} cores)`,
    );
    const runs = [
      ["Listed previews", "thumbnails listed with the photos (warm)"],
      ["Listed previews", "the same album opened again"],
      ["Announced previews", "thumbnails asked for and announced by events"],
    ];
    let scroll;
    for (const [album, label] of runs) {
      const open = await timeOpen(page, album);
      console.log(`  ${label}:`);
      console.log(`    open → first row of cards   ${ms(open.firstRow)}   (goal < 300 ms)`);
      console.log(`    open → 60 thumbnails shown  ${ms(open.sixty)}   (goal < 1000 ms)`);
      scroll ??= await timeScroll(page);
      await page.getByRole("button", { name: "Home" }).first().click();
    }
    const frames = scroll.frames;
    console.log(`  scrolling ${SCROLL_PX_PER_SECOND} px/s for ${SCROLL_SECONDS} s at ${scroll.columns} columns (rows ${scroll.rowHeight.toFixed(0)} px):`);
    console.log(
      `    ${frames.length} frames, median ${ms(percentile(frames, 50))}, 95th percentile ${ms(percentile(frames, 95))}` +
        `, worst ${ms(Math.max(...frames))}   (goal: 95th < 16.7 ms)`,
    );
    console.log(`    rows in the page: at most ${scroll.maxRows} for ${scroll.visibleRows} visible   (goal: about visible + 8)`);
    if (pageErrors.length > 0) console.log(`  page errors: ${pageErrors.map(String).join("; ")}`);
  } finally {
    await close();
    await files.close();
    await backend.stop();
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
