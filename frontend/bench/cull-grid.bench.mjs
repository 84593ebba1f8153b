// Opening the results of a 5,000-photo cull run in headless Chromium: the time
// from opening the album to the grid's first cards on screen, on the "Selected"
// photos it opens on and on the whole run grouped by scene. The run's answers
// (album, photos, job, run, results, scene groups, duplicates) are recorded
// ones the page serves itself in place of the back-end's; sign-in and
// everything else go to the real program in stdio mode. Goal: under 500 ms.
import { StdioBackend, launchBrowser, openFrontEnd, registerAccount } from "../e2e/stdioBackend.mjs";

const PHOTOS = 5000;
const RUNS = 7;
const GOAL_MS = 500;

// Bursts of 1 to 6 frames in capture order; the middle frame ranks first.
function recordedRun() {
  const album = { id: 41, name: "Regatta", rootPath: "/shoots/regatta", photographyType: "sports", status: "culled", photoCount: PHOTOS, createdAt: "2024-06-01 08:00:00", coverPath: null };
  const photos = [];
  const results = [];
  const groups = [];
  const duplicates = [];
  for (let id = 1, burst = 0; id <= PHOTOS; burst++) {
    const size = Math.min([1, 3, 1, 5, 2, 6, 4][burst % 7], PHOTOS - id + 1);
    const members = [];
    for (let k = 0; k < size; k++, id++) {
      const second = String(id % 60).padStart(2, "0");
      photos.push({ id, albumId: 41, filePath: `/shoots/regatta/IMG_${id}.CR3`, fileName: `IMG_${id}.CR3`, status: "indexed", format: "CR3", captureTime: `2024-06-01 ${String(8 + Math.floor(id / 3600)).padStart(2, "0")}:${String(Math.floor(id / 60) % 60).padStart(2, "0")}:${second}`, cameraMake: "Canon", cameraModel: "EOS R5", width: 8192, height: 5464, iso: 200, aperture: 4, shutterSpeed: "1/1000", focalLength: 200, fileSize: 45000000, hasWarning: false, hasFaces: id % 3 === 0 });
      const rank = ((k - Math.floor(size / 2) + size) % size) + 1;
      const label = rank === 1 ? "selected" : rank === 2 ? "review" : "rejected";
      const rating = label === "selected" ? 4 : label === "review" ? 3 : 1;
      results.push({ photoId: id, rating, label, labelReason: rank === 1 ? "top_of_group" : "blur_low_rank", confidenceBand: "medium", hasClosedEyes: false, aiLabel: label, aiRating: rating, aiColor: "Green", userLabel: null, userRating: null, userColor: null, color: "Green", photoSharpness: 120, faceSharpness: null, userFlag: null, scoresJson: '{"sharp":0.8,"rank":1}' });
      members.push({ photoId: id, groupRank: rank, groupSize: size, distanceThreshold: 0.3, overallScore: 1 / rank, algorithm: "complete_linkage_diameter", simPrev: null, simNext: null, prevPhotoId: null, nextPhotoId: null, prevName: null, nextName: null });
      if (rank > 1 && size > 3) duplicates.push(id);
    }
    if (size > 1) groups.push({ groupId: `g${String(groups.length + 1).padStart(5, "0")}`, groupSize: size, distanceThreshold: 0.3, algorithm: "complete_linkage_diameter", members: [...members].sort((a, b) => a.groupRank - b.groupRank) });
  }
  const job = { id: 9, albumId: 41, status: "completed", phase: "finalizing", total: PHOTOS, processed: PHOTOS, errorMessage: null, cullRunId: 90, cancelRequested: false };
  const run = { id: 90, albumId: 41, jobId: 9, status: "completed", photographyType: "sports", plannerVersion: "1", overwriteXmp: true };
  return {
    list_albums: [album],
    get_album: album,
    list_photos: photos,
    get_latest_import_job: null,
    get_latest_cull_job: job,
    get_cull_run: run,
    list_cull_results: results,
    list_cull_duplicate_photos: duplicates,
    list_cull_scene_groups: groups,
    update_thumbnail_queue: null,
  };
}

const recorded = recordedRun();
const groupCount = recorded.list_cull_scene_groups.length;
const singletons = PHOTOS - recorded.list_cull_scene_groups.reduce((n, g) => n + g.members.length, 0);
const backend = new StdioBackend();
const browser = await launchBrowser();
const { page, close } = await openFrontEnd(browser, backend, { recordedAnswers: recorded });

// Opens the album from its card; resolves with the milliseconds until the
// frame holding the grid's cards has been painted.
const openAlbum = () =>
  page.evaluate(
    () =>
      new Promise((done, fail) => {
        const start = performance.now();
        document.querySelector('[data-testid="project-card"] button').click();
        const limit = start + 30000;
        const poll = () => {
          if (document.querySelector('[data-testid="cull-workspace"][data-cull-phase="done"] .photo-card')) {
            requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
          } else if (performance.now() > limit) fail(new Error("the grid never showed"));
          else requestAnimationFrame(poll);
        };
        poll();
      }),
  );

// Unchecks "Selected"; resolves with the milliseconds until the grouped grid is painted.
const showWholeRun = () =>
  page.evaluate(
    (total) =>
      new Promise((done) => {
        const start = performance.now();
        document.getElementById("cull-filter-selected").click();
        const poll = () => {
          if (document.querySelector('[data-testid="cull-count"]')?.textContent === `${total} photos`) {
            requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
          } else requestAnimationFrame(poll);
        };
        poll();
      }),
    PHOTOS,
  );

const opens = [];
const regroups = [];
try {
  await page.setViewportSize({ width: 1600, height: 1000 });
  await registerAccount(page, { fullName: "Bench", email: "bench@studio.test", password: "secret-42" });
  for (let i = 0; i < RUNS; i++) {
    await page.getByTestId("project-card").first().waitFor({ timeout: 30000 });
    opens.push(await openAlbum());
    regroups.push(await showWholeRun());
    const cards = await page.locator(".photo-card").count();
    if (cards === 0) throw new Error("the grouped grid is empty");
    await page.getByRole("button", { name: "Home" }).first().click();
  }
} finally {
  await close();
  await browser.close();
  await backend.stop();
}

function summary(timings) {
  const sorted = [...timings].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `median ${median.toFixed(0)} ms, best ${sorted[0].toFixed(0)} ms, worst ${sorted.at(-1).toFixed(0)} ms over ${RUNS} (goal < ${GOAL_MS} ms) ${median < GOAL_MS ? "OK" : "SLOW"}`;
}

console.log(`cull grid: ${PHOTOS} photos, ${groupCount} scene groups, ${singletons} lone frames`);
console.log(`open album -> grid on "Selected" painted: ${summary(opens)}`);
console.log(`"Selected" off -> grouped grid painted: ${summary(regroups)}`);
