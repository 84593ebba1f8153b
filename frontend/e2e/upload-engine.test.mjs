// The upload engine in headless Chromium, with the browser's own request
// object, against a loopback stand-in of the upload API: parts and their
// sizes, progress, back-off, refused tokens, pauses, the network going away,
// a stalled body and header checks, as the real page would meet them.
import assert from "node:assert/strict";
import { resolve } from "node:path";
import { after, before, beforeEach, describe, test } from "node:test";
import { build } from "vite";
import { LoopbackService } from "./loopbackService.mjs";
import { appOrigin, launchBrowser } from "./stdioBackend.mjs";

const here = new URL(".", import.meta.url).pathname;
const MiB = 1024 * 1024;

// The engine as one module, built from its sources.
async function engineModule() {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(here, "../src/upload-core/index.ts"), formats: ["es"], fileName: "upload-core" },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output);
  return outputs.find((o) => o.type === "chunk" && o.isEntry).code;
}

// What the page runs: an engine over the browser's request object, with an
// in-memory record store, a network monitor over the window's online and
// offline events, and items in one batch.
const harnessPage = `<!doctype html><meta charset="utf-8"><script type="module">
import * as core from "/upload-core.js";
window.harness = {
  make(baseUrl, config) {
    this.records = new Map();
    this.tokens = [];
    this.next = 0;
    const records = this.records;
    this.manager = core.createUploadManager({
      baseUrl,
      getAccessToken: ({ refused }) => {
        this.tokens.push(refused);
        return "t" + this.tokens.length;
      },
      adapter: {
        fileOps: { size: (b) => b.size, slice: (b, s, e) => b.slice(s, e) },
        metadata: {
          extract: async ({ file, fileName, contentType }) => ({ width: 8, height: 6, sha1: null, clickTime: "2024-05-01T10:00:00.000Z", orientation: null, contentType, fileSize: file.size, fileName, isImage: true, isVideo: false }),
          computeSha1: async () => "",
        },
        storage: {
          get: async (k) => records.get(k) ?? null,
          put: async (r) => void records.set(r.dedupeKey, structuredClone(r)),
          delete: async (k) => void records.delete(k),
          list: async () => [...records.values()],
        },
        networkMonitor: {
          isOnline: () => navigator.onLine,
          subscribe: (listener) => {
            const on = () => listener(true);
            const off = () => listener(false);
            addEventListener("online", on);
            addEventListener("offline", off);
            return () => (removeEventListener("online", on), removeEventListener("offline", off));
          },
        },
      },
      ...config,
    });
    this.manager.store.addBatch({ id: "b", eventId: 42, eventName: null, totalFiles: 0, completedFiles: 0, failedFiles: 0, status: "uploading", startedAt: Date.now() });
  },
  add(size, extraHeaders) {
    const id = "item-" + ++this.next;
    const store = this.manager.store;
    const batch = store.getState().batches.get("b");
    store.addBatch({ ...batch, totalFiles: batch.totalFiles + 1 });
    store.addUpload({
      id, dedupeKey: "42:" + String(this.next).padStart(64, "0"), batchId: "b", file: new Blob([new Uint8Array(size)]),
      fileName: "IMG_" + this.next + ".jpg", contentType: "image/jpeg", metadata: null, status: "pending",
      progress: { loaded: 0, total: size, percentage: 0 }, uploadType: null, error: null, errorCode: null,
      multipartUploadId: null, totalParts: 0, completedParts: 0,
      options: { eventId: 42, userId: 7, bucketKey: "events/42/7/raw/v2/f" + this.next + "/IMG_" + this.next + ".jpg", extraHeaders },
    });
    this.manager.enqueue(id);
    return id;
  },
  item(id) {
    const { file, ...item } = this.manager.store.getState().uploads.get(id);
    return item;
  },
  settled(id) {
    return new Promise((done) => {
      const check = () => {
        const item = this.item(id);
        if (["completed", "failed", "aborted"].includes(item.status)) {
          stop();
          done(item);
        }
      };
      const stop = this.manager.store.subscribe(check);
      check();
    });
  },
};
window.harnessReady = true;
</script>`;

let browser;
let engineCode;
let service;
let context;
let page;

before(async () => {
  [browser, engineCode, service] = await Promise.all([launchBrowser(), engineModule(), new LoopbackService().start()]);
});

after(async () => {
  await browser?.close();
  await service?.stop();
});

const partNumber = (request) => Number(request.headers["x-bz-part-number"]);

// The upload API's usual answers.
function usualRoutes() {
  service.routes.clear();
  service.requests.length = 0;
  service.route("POST", "/v2/upload", () => ({ body: { ok: true } }));
  service.route("GET", "/v2/start-multipart", () => ({ body: { ok: true, data: { uploadId: "S1" } } }));
  service.route("POST", "/v2/upload-part", (r) => ({ body: { ok: true, data: { etag: `etag-${partNumber(r)}` } } }));
  service.route("POST", "/v2/complete-multipart", () => ({ body: { ok: true } }));
  service.route("POST", "/v2/abort-multipart", () => ({ body: { ok: true } }));
}

async function openHarness(config = {}) {
  await context?.close();
  context = await browser.newContext();
  await context.grantPermissions(["local-network-access"]);
  await context.route(`${appOrigin}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    if (path === "/upload-core.js") return route.fulfill({ status: 200, contentType: "text/javascript", body: engineCode });
    return route.fulfill({ status: 200, contentType: "text/html", body: harnessPage });
  });
  page = await context.newPage();
  await page.goto(`${appOrigin}/`);
  await page.waitForFunction(() => window.harnessReady === true);
  await page.evaluate(([base, c]) => window.harness.make(base, c), [`${service.base}/v2/`, config]);
}

const add = (size, extraHeaders) => page.evaluate(([s, h]) => window.harness.add(s, h), [size, extraHeaders]);
const settled = (id) => page.evaluate((i) => window.harness.settled(i), id);
const item = (id) => page.evaluate((i) => window.harness.item(i), id);
const records = () => page.evaluate(() => [...window.harness.records.values()]);

async function until(condition, what) {
  for (let i = 0; !(await condition()); i++) {
    assert.ok(i < 300, `timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 50));
  }
}

describe("the upload engine in the browser", () => {
  beforeEach(() => usualRoutes());

  after(async () => {
    await context?.close();
  });

  test("30 MiB goes as six parts and one byte less as one request", async () => {
    await openHarness();
    const multipart = await add(31_457_280);
    assert.equal((await settled(multipart)).status, "completed");
    const parts = service.sent("POST", "/v2/upload-part");
    assert.deepEqual(parts.map((p) => [partNumber(p), p.body.length]).sort((a, b) => a[0] - b[0]), [1, 2, 3, 4, 5, 6].map((n) => [n, 5 * MiB]));

    const single = await add(31_457_279);
    assert.deepEqual(await settled(single).then((i) => [i.status, i.uploadType]), ["completed", "single"]);
    const [upload] = service.sent("POST", "/v2/upload");
    assert.equal(upload.body.length, 31_457_279);
    assert.equal(upload.headers["lv-image-size"], "31457279");
    // Each upload asks for its own token.
    assert.equal(upload.headers.authorization, "Bearer t2");
    assert.equal(service.sent("POST", "/v2/upload-part").length, 6);
  });

  test("32 MiB goes as seven parts and stays at 99 % until the completion answers", async () => {
    let answerCompletion;
    service.route("POST", "/v2/complete-multipart", () => new Promise((done) => (answerCompletion = () => done({ body: { ok: true } }))));
    await openHarness();
    const id = await add(32 * MiB);
    await until(() => answerCompletion !== undefined, "the completion request");
    const sizes = service.sent("POST", "/v2/upload-part").map((p) => [partNumber(p), p.body.length]).sort((a, b) => a[0] - b[0]);
    assert.deepEqual(sizes, [[1, 5 * MiB], [2, 5 * MiB], [3, 5 * MiB], [4, 5 * MiB], [5, 5 * MiB], [6, 5 * MiB], [7, 2 * MiB]]);
    const waiting = await item(id);
    assert.equal(waiting.status, "uploading");
    assert.equal(waiting.progress.percentage, 99);
    assert.equal(waiting.completedParts, 7);

    answerCompletion();
    const done = await settled(id);
    assert.equal(done.status, "completed");
    assert.equal(done.progress.percentage, 100);
    const [completion] = service.sent("POST", "/v2/complete-multipart");
    assert.deepEqual(JSON.parse(completion.body).parts.map((p) => p.partNumber), ["1", "2", "3", "4", "5", "6", "7"]);
    assert.deepEqual(await records(), []);
  });

  test("a part answered 503 three times waits 250–500 ms, then 500–1000 ms, and fails keeping the session", async () => {
    service.route("POST", "/v2/upload-part", (r) => (partNumber(r) === 2 ? { status: 503, body: { message: "busy" } } : { body: { data: { etag: `e${partNumber(r)}` } } }));
    await openHarness({ singleUploadThreshold: 1000, partSize: 400, partConcurrency: 1 });
    const id = await add(1000);
    const failed = await settled(id);
    assert.deepEqual([failed.status, failed.error, failed.errorCode], ["failed", "Upload failed with HTTP 503", "http"]);
    const tries = service.sent("POST", "/v2/upload-part").filter((p) => partNumber(p) === 2).map((p) => p.at);
    assert.equal(tries.length, 3);
    const [first, second] = [tries[1] - tries[0], tries[2] - tries[1]];
    assert.ok(first >= 240 && first < 700, `first wait ${first} ms`);
    assert.ok(second >= 490 && second < 1200, `second wait ${second} ms`);
    assert.equal(service.sent("POST", "/v2/abort-multipart").length, 0);
    const [record] = await records();
    assert.equal(record.status, "failed");
    assert.equal(record.multipart.uploadId, "S1");
    assert.deepEqual(record.multipart.parts.map((p) => p.status), ["uploaded", "pending", "pending"]);
  });

  test("a part answered 403 ends the session at once; one without an entity tag fails without ending it", async () => {
    service.route("POST", "/v2/upload-part", (r) => (partNumber(r) === 1 ? { status: 403, body: {} } : { body: { data: { etag: "e" } } }));
    await openHarness({ singleUploadThreshold: 1000, partSize: 400, partConcurrency: 1 });
    const refused = await settled(await add(1000));
    assert.deepEqual([refused.status, refused.error], ["failed", "Upload failed with HTTP 403"]);
    const [abort] = service.sent("POST", "/v2/abort-multipart");
    assert.equal(abort.headers["x-bz-upload-id"], "S1");
    assert.equal(abort.headers.authorization, "Bearer t2");
    assert.equal((await records())[0].multipart, null);

    service.route("POST", "/v2/upload-part", () => ({ body: { ok: true, data: {} } }));
    const gone = await settled(await add(1000));
    assert.deepEqual([gone.status, gone.errorCode], ["failed", "session-dead"]);
    assert.equal(service.sent("POST", "/v2/abort-multipart").length, 1);
  });

  test("a refused token is asked for again once; a second refusal fails the item", async () => {
    service.route("POST", "/v2/upload", (r) => (r.headers.authorization === "Bearer t1" ? { status: 401, body: {} } : { body: { ok: true } }));
    await openHarness();
    const renewed = await settled(await add(2000));
    assert.equal(renewed.status, "completed");
    assert.deepEqual(await page.evaluate(() => window.harness.tokens), [false, true]);

    service.route("POST", "/v2/upload", () => ({ status: 401, body: {} }));
    const refused = await settled(await add(2000));
    assert.deepEqual([refused.status, refused.error, refused.errorCode], ["failed", "Authentication failed after token refresh", "auth"]);
  });

  test("a pause aborts a part in flight, which goes again from its first byte after resuming", async () => {
    let heldOnce = false;
    service.route("POST", "/v2/upload-part", (r) => {
      if (partNumber(r) === 2 && !heldOnce) {
        heldOnce = true;
        return new Promise(() => {});
      }
      return { body: { data: { etag: `e${partNumber(r)}` } } };
    });
    await openHarness({ singleUploadThreshold: 1000, partSize: 400, partConcurrency: 1, numRetry: 1 });
    const id = await add(1000);
    await until(() => heldOnce, "part 2 in flight");
    await page.evaluate(() => window.harness.manager.pause());
    assert.equal(await page.evaluate(() => window.harness.manager.store.getState().paused), true);
    await new Promise((done) => setTimeout(done, 200));
    assert.equal((await item(id)).status, "uploading");
    await page.evaluate(() => window.harness.manager.resume());
    assert.equal((await settled(id)).status, "completed");
    const second = service.sent("POST", "/v2/upload-part").filter((p) => partNumber(p) === 2);
    assert.deepEqual(second.map((p) => p.body.length), [400, 400]);
  });

  test("going offline pauses; the network's return resumes 500 ms later unless it goes again", async () => {
    await openHarness();
    const paused = () => page.evaluate(() => window.harness.manager.store.getState().paused);
    await context.setOffline(true);
    await until(paused, "the pause");
    await context.setOffline(false);
    await new Promise((done) => setTimeout(done, 200));
    assert.equal(await paused(), true);
    await context.setOffline(true);
    await new Promise((done) => setTimeout(done, 700));
    assert.equal(await paused(), true);
    await context.setOffline(false);
    const start = Date.now();
    await until(async () => !(await paused()), "the resume");
    assert.ok(Date.now() - start >= 450, `resumed after ${Date.now() - start} ms`);
  });

  test("a body the service stops taking is given up after the stall time", async () => {
    service.route("POST", "/v2/upload", (req) => req.pause(), { raw: true });
    await openHarness({ singleUploadThreshold: 64 * MiB, stallTimeoutMs: 500, numRetry: 1 });
    const stalled = await settled(await add(48 * MiB));
    assert.deepEqual([stalled.status, stalled.error, stalled.errorCode], ["failed", "Request timed out", "timeout"]);
  });

  test("a Latin-1 header value is sent; one beyond it or with a line break fails the item", async () => {
    await openHarness();
    const sent = await settled(await add(100, { "x-note": "Café" }));
    assert.equal(sent.status, "completed");
    assert.equal(service.sent("POST", "/v2/upload")[0].headers["x-note"], "Café");
    for (const [value, error] of [
      ["5 €", 'Header "x-note" value is not Latin-1 representable'],
      ["a\nb", 'Header "x-note" value contains a line break or NUL'],
    ]) {
      const refused = await settled(await add(100, { "x-note": value }));
      assert.deepEqual([refused.status, refused.errorCode, refused.error], ["failed", "invalid-header", error]);
    }
    assert.equal(service.sent("POST", "/v2/upload").length, 1);
  });
});
