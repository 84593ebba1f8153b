// The window at every size, in headless Chromium: the sign-in cards fit the
// window the program opens with, and the culling workspace of a recorded
// album stays usable from the smallest window (560 x 360) to a large one:
// two rows of cards in view, no footer or filter bar over the grid or an
// aside's heading, the stars inside their strips, names cut in the middle.
// Sign-in runs on the real back-end; the album's answers are recorded.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { StdioBackend, artifactPath, canvasJpegs, launchBrowser, openFrontEnd, registerAccount, signInCard } from "./stdioBackend.mjs";

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

const SIZES = [
  [560, 360],
  [740, 540],
  [1024, 768],
  [1440, 900],
];
const LONG_NAME = "Ceremony_Wide_Angle_Final_Edit_0042.jpg";

// 30 photos in bursts of 1 to 4; the first burst's lead has a long name.
function recordedAlbum() {
  const album = { id: 41, name: "Sharma Wedding", rootPath: "/shoots/sharma", photographyType: "wedding", status: "culled", photoCount: 30, createdAt: "2024-06-01 08:00:00", coverPath: null };
  const photos = [];
  const results = [];
  const groups = [];
  for (let id = 1, burst = 0; id <= 30; burst++) {
    const size = Math.min([1, 3, 2, 4][burst % 4], 31 - id);
    const members = [];
    for (let k = 0; k < size; k++, id++) {
      const fileName = id === 2 ? LONG_NAME : `IMG_${String(id).padStart(4, "0")}.jpg`;
      photos.push({ id, albumId: 41, filePath: `/shoots/sharma/${fileName}`, fileName, status: "imported", format: "JPG", captureTime: `2024-06-01 10:00:${String(id).padStart(2, "0")}`, width: 320, height: 240, fileSize: 4000, hasWarning: false, hasFaces: false });
      const label = k === 0 ? "selected" : "review";
      results.push({ photoId: id, rating: k === 0 ? 4 : 2, label, labelReason: "top_of_group", confidenceBand: "medium", hasClosedEyes: false, aiLabel: label, aiRating: k === 0 ? 4 : 2, aiColor: "Green", userLabel: null, userRating: null, userColor: null, color: "Green", photoSharpness: 120, faceSharpness: null, userFlag: null, scoresJson: "{}" });
      members.push({ photoId: id, groupRank: k + 1, groupSize: size, distanceThreshold: 0.3, overallScore: 1 / (k + 1), algorithm: "complete_linkage_diameter", simPrev: null, simNext: null, prevPhotoId: null, nextPhotoId: null, prevName: null, nextName: null });
    }
    if (size > 1) groups.push({ groupId: `g${groups.length + 1}`, groupSize: size, distanceThreshold: 0.3, algorithm: "complete_linkage_diameter", members });
  }
  return {
    list_albums: [album],
    get_album: album,
    list_photos: photos,
    get_latest_import_job: null,
    get_latest_cull_job: { id: 9, albumId: 41, status: "completed", phase: "finalizing", total: 30, processed: 30, errorMessage: null, cullRunId: 90, cancelRequested: false },
    get_cull_run: { id: 90, albumId: 41, jobId: 9, status: "completed", photographyType: "wedding", plannerVersion: "1", overwriteXmp: false },
    list_cull_results: results,
    list_cull_duplicate_photos: [],
    list_cull_scene_groups: groups,
    list_album_face_person_photos: { photoIds: [] },
    update_thumbnail_queue: null,
    request_loupe_preview_cmd: { tier: "fit", previewPath: null },
  };
}

// After a resize: two frames, so the observers have measured and React has drawn.
const settle = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

// What overlaps what in the workspace, read from the page.
function readLayout() {
  const box = (e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  };
  const meets = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
  const inside = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5;
  const workspace = document.querySelector('[data-testid="cull-workspace"]');
  const grid = workspace.querySelector('[data-testid="photo-grid"]');
  const gridBox = box(grid);
  const row = grid.querySelector('[role="row"]');
  const headings = [...workspace.querySelectorAll("aside h2")].map((h) => ({ text: h.textContent, box: box(h) }));
  const chrome = [...workspace.querySelectorAll('footer *, [data-testid="cull-header-bar"] *')].filter((e) => box(e).width > 0 && box(e).height > 0);
  const overlaps = [];
  for (const e of chrome) {
    const b = box(e);
    const what = e.getAttribute("aria-label") ?? e.textContent.slice(0, 30);
    if (meets(b, gridBox)) overlaps.push(`${what} over the grid`);
    for (const h of headings) if (meets(b, h.box)) overlaps.push(`${what} over "${h.text}"`);
  }
  // Every heading shows on top at its middle (an overlay aside covers what is under it).
  const hidden = headings.filter((h) => {
    const top = document.elementFromPoint((h.box.left + h.box.right) / 2, (h.box.top + h.box.bottom) / 2);
    return !top || !top.closest("aside h2");
  });
  const strips = [...workspace.querySelectorAll('[data-testid="cull-card-bar"], [data-testid="cull-footer-pill"]')];
  const starsOut = strips.flatMap((strip) => {
    const stars = [...strip.querySelectorAll('button[aria-label$="-star rating"]')];
    const card = strip.closest(".photo-card");
    const outside = stars.filter((s) => !inside(box(s), box(strip)) || (card && !inside(box(s), box(card))));
    return stars.length === 5 && outside.length === 0 ? [] : [`${strip.dataset.testid}: ${stars.length} stars, ${outside.length} outside`];
  });
  const names = [...grid.querySelectorAll(".photo-card")].map((card) => {
    const name = card.querySelector("[title]");
    const spans = name.querySelectorAll("span span");
    const tail = spans[spans.length - 1];
    return { title: name.getAttribute("title"), tailShown: inside(box(tail), box(name)) };
  });
  return {
    gridHeight: grid.clientHeight,
    rowHeight: row ? box(row).height : 0,
    headings: headings.map((h) => h.text),
    overlaps,
    hidden: hidden.map((h) => h.text),
    starsOut,
    strips: strips.length,
    names,
  };
}

test("the sign-in and registration cards fit the window the program opens with, under the window bar", async () => {
  const backend = new StdioBackend();
  const { page, pageErrors, close } = await openFrontEnd(browser, backend);
  try {
    const card = await signInCard(page);
    const fit = () =>
      page.evaluate(() => {
        const dialog = document.querySelector('[role="dialog"]').getBoundingClientRect();
        const bar = document.querySelector('[data-testid="window-bar"]').getBoundingClientRect();
        const form = document.querySelector('[role="dialog"] form').parentElement;
        return { top: dialog.top, bottom: dialog.bottom, barBottom: bar.bottom, scrolls: form.scrollHeight > form.clientHeight + 1, viewport: innerHeight };
      });
    const bar = page.getByTestId("window-bar");
    for (const name of ["Minimize", "Maximize", "Close"]) assert.equal(await bar.getByRole("button", { name }).count(), 1);

    const login = await fit();
    await page.screenshot({ path: artifactPath("layout-sign-in-740x540.png") });
    await card.getByRole("button", { name: "Create an account" }).click();
    const registerCard = await signInCard(page, "Create your account");
    const register = await fit();
    await page.screenshot({ path: artifactPath("layout-register-740x540.png") });
    for (const [mode, f] of [["login", login], ["register", register]]) {
      assert.ok(f.top >= f.barBottom && f.bottom <= f.viewport, `${mode} card ${f.top}..${f.bottom} under the bar, inside ${f.viewport}`);
      assert.equal(f.scrolls, false, `${mode} form scrolls at 740 x 540`);
    }
    // Everything the registration needs is on screen at once.
    for (const name of ["Create account", "Google", "Log in"]) {
      const button = await registerCard.getByRole("button", { name }).boundingBox();
      assert.ok(button.y + button.height <= 540, name);
    }

    // Below that height the form scrolls inside the card.
    await page.setViewportSize({ width: 560, height: 360 });
    await settle(page);
    const low = await fit();
    assert.ok(low.bottom <= 360 && low.scrolls, JSON.stringify(low));
    assert.deepEqual(pageErrors, []);
  } finally {
    await close();
    assert.equal(await backend.stop(), 0, backend.stderr);
  }
});

test("the culling workspace of a recorded album is usable from 560 x 360 up", async () => {
  const backend = new StdioBackend();
  const recorded = recordedAlbum();
  const { page, pageErrors, deliver, close } = await openFrontEnd(browser, backend, { recordedAnswers: recorded });
  try {
    await registerAccount(page, { fullName: "Ana Sharma", email: "ana@studio.test", password: "secret-42" });
    // Thumbnails as the back-end would announce them, from files in its folder.
    const thumbs = await canvasJpegs(page, 6, { width: 96, height: 72 });
    thumbs.forEach((bytes, i) => writeFileSync(join(backend.dataDir, `thumb-${i}.jpg`), bytes));

    // Wide first: the filters aside is docked there.
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.getByRole("button", { name: "Open Sharma Wedding" }).click();
    const workspace = page.locator('[data-testid="cull-workspace"][data-cull-phase="done"]');
    await workspace.waitFor({ timeout: 15000 });
    for (const photo of recorded.list_photos)
      await deliver("thumbnail-generated", { albumId: 41, filePath: photo.filePath, previewPath: join(backend.dataDir, `thumb-${photo.id % 6}.jpg`) });
    // The whole run, grouped: more cards than fit one row.
    await page.locator("#cull-filter-selected").uncheck();
    await page.locator('.photo-card[data-photo-id="2"]').click();
    await page.getByTestId("cull-footer-pill").waitFor();

    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      await settle(page);
      await page.mouse.move(width / 2, height / 2);
      await page.screenshot({ path: artifactPath(`layout-cull-${width}x${height}.png`) });
      const docked = width >= 1024;
      if (!docked) {
        // Narrow: the asides are closed overlays; the info aside opens over the grid.
        await page.getByRole("button", { name: "Toggle AI Culling Info sidebar" }).click();
        await settle(page);
        await page.screenshot({ path: artifactPath(`layout-cull-${width}x${height}-info.png`) });
      }
      const layout = await page.evaluate(readLayout);
      const at = `${width} x ${height}: ${JSON.stringify(layout)}`;
      assert.ok(layout.gridHeight >= 2 * layout.rowHeight && layout.rowHeight > 0, at);
      assert.deepEqual(layout.overlaps, [], at);
      assert.deepEqual(layout.hidden, [], at);
      assert.deepEqual(layout.headings, docked ? ["AI Culling", "AI Culling Info"] : ["AI Culling Info"], at);
      assert.deepEqual(layout.starsOut, [], at);
      assert.ok(layout.strips > 1, at);
      for (const name of layout.names) assert.ok(name.tailShown && /\.jpg$/.test(name.title), at);
      assert.ok(layout.names.some((n) => n.title === LONG_NAME), at);
      if (!docked) await page.getByRole("button", { name: "Toggle AI Culling Info sidebar" }).click();
    }

    // The loupe at the smallest size: the group strip stays inside the viewer.
    await page.setViewportSize({ width: 560, height: 360 });
    await page.locator('.photo-card[data-photo-id="2"]').dblclick();
    const loupe = page.getByTestId("loupe-view");
    await loupe.waitFor();
    await settle(page);
    await page.screenshot({ path: artifactPath("layout-loupe-560x360.png") });
    const strip = await page.evaluate(() => {
      const list = document.querySelector('[data-testid="loupe-view"] [role="listbox"]').getBoundingClientRect();
      const viewer = document.querySelector('[data-testid="loupe-view"] [role="listbox"]').parentElement.getBoundingClientRect();
      return { inside: list.top >= viewer.top && list.bottom <= viewer.bottom, list: [list.top, list.bottom], viewer: [viewer.top, viewer.bottom] };
    });
    assert.ok(strip.inside, JSON.stringify(strip));
    await page.keyboard.press("Escape");

    // The start dialog at the smallest size: its button stays on screen.
    await page.getByRole("button", { name: "Toggle AI Culling sidebar" }).click();
    await page.getByRole("button", { name: "Restart" }).click();
    await page.getByRole("button", { name: "Start AI Culling" }).click();
    const dialog = page.getByRole("dialog", { name: "AI Automated Cull Preferences" });
    await dialog.getByRole("button", { name: /Customize/ }).click();
    await settle(page);
    await page.screenshot({ path: artifactPath("layout-start-cull-560x360.png") });
    const start = await dialog.getByRole("button", { name: "Start Cull" }).boundingBox();
    const frame = await dialog.boundingBox();
    assert.ok(frame.y >= 0 && frame.y + frame.height <= 360 && start.y + start.height <= frame.y + frame.height, JSON.stringify({ frame, start }));
    await dialog.getByRole("button", { name: "Close", exact: true }).click();

    // The projects page: a card is lower than the window.
    await page.getByRole("button", { name: "Home" }).click();
    const projectCard = page.getByTestId("project-card");
    await projectCard.waitFor();
    await page.screenshot({ path: artifactPath("layout-projects-560x360.png") });
    assert.ok((await projectCard.boundingBox()).height < 360 - 30);
    assert.deepEqual(pageErrors, []);
  } finally {
    await close();
    assert.equal(await backend.stop(), 0, backend.stderr);
  }
});
