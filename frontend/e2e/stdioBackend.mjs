// Front-end browser tests against the real back-end: lumvaneai runs with its
// stdio host, the built front-end runs in headless Chromium, and this runner
// carries the page's calls and the back-end's events between the two. The
// page gets the same global the desktop shell injects; the front-end is
// served from the build folder by request interception, never a socket.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const here = new URL(".", import.meta.url).pathname;
export const binary = resolve(process.env.LUMVANE_BINARY ?? resolve(here, "../../build/lumvaneai"));
export const distDir = resolve(process.env.LUMVANE_FRONTEND_DIST ?? resolve(here, "../../build/frontend-dist"));
export const artifactsDir = resolve(process.env.LUMVANE_TEST_ARTIFACTS ?? resolve(here, "../../build/test-artifacts"));
export const appOrigin = "http://lumvane.localhost";

export class StdioBackend {
  // `env`: further environment of the program (online settings pointing at
  // the test's loopback stand-ins).
  constructor({ env = {} } = {}) {
    this.dataDir = mkdtempSync(join(tmpdir(), "lumvane-e2e-"));
    this.nextId = 1;
    this.pending = new Map();
    this.eventHandlers = [];
    // Events a test keeps from the page (see openFrontEnd), and the calls the page made.
    this.holdEvent = () => false;
    this.held = [];
    this.commands = [];
    this.openerHandlers = [];
    this.child = spawn(binary, [], {
      cwd: this.dataDir,
      env: { ...process.env, LUMVANE_SHELL: "stdio", XDG_DATA_HOME: join(this.dataDir, "data"), SENTRY_DSN: "", ...env },
      stdio: ["pipe", "pipe", "pipe"],
    });
    this.stderr = "";
    this.child.stderr.on("data", (chunk) => (this.stderr += chunk));
    this.exited = new Promise((done) => this.child.on("exit", (code) => done(code)));
    createInterface({ input: this.child.stdout }).on("line", (line) => this.#onLine(line));
  }

  #onLine(line) {
    const message = JSON.parse(line);
    if ("opener" in message) {
      for (const handler of this.openerHandlers) handler(message.opener);
      return;
    }
    if ("event" in message) {
      for (const handler of this.eventHandlers) handler(message.event, message.payload);
      return;
    }
    const call = this.pending.get(message.id);
    if (!call) return;
    this.pending.delete(message.id);
    call(message);
  }

  // Sends one call; resolves with the host's answer line ({resolve}, {reject} or {resolveBytes}).
  call(command, payload, bytesBase64) {
    const id = this.nextId++;
    const line = bytesBase64 === undefined ? { id, cmd: command, payload } : { id, cmd: command, bytes: bytesBase64 };
    return new Promise((done) => {
      this.pending.set(id, done);
      this.child.stdin.write(JSON.stringify(line) + "\n");
    });
  }

  writeRaw(line) {
    this.child.stdin.write(line + "\n");
  }

  onEvent(handler) {
    this.eventHandlers.push(handler);
  }

  // The URLs the program would open in the system browser.
  onOpener(handler) {
    this.openerHandlers.push(handler);
  }

  // Ends input and waits for the exit status.
  async stop() {
    this.child.stdin.end();
    const code = await this.exited;
    rmSync(this.dataDir, { recursive: true, force: true });
    return code;
  }
}

// What the shell injects, rebuilt over the runner's bindings. Event listeners
// live in the page: the runner hands every back-end event to it.
const pageBridge = ({ assetBase }) => {
  const callbacks = new Map();
  const listeners = new Map();
  let nextId = 1;
  const toBase64 = (view) => btoa(String.fromCharCode(...new Uint8Array(view.buffer ?? view)));
  const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0)).buffer;
  const invoke = async (command, args = {}) => {
    if (command === "plugin:event|listen") {
      const eventId = nextId++;
      listeners.set(eventId, { event: args.event, handler: args.handler });
      return eventId;
    }
    if (command === "plugin:event|unlisten") {
      listeners.delete(args.eventId);
      return null;
    }
    // A run may answer some calls inside the page (benchmarks: no round trip
    // to the runner); see answerInPage.
    const local = window.__lumvaneAnswerInPage?.(command, args);
    if (local !== undefined) return local;
    // The user's answer at the window's folder dialog, which a headless page has not.
    if (command === "plugin:dialog|open") {
      const chosen = await window.__lumvaneFolderDialog(args);
      if (chosen !== undefined) return chosen;
    }
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const answer = await window.__lumvaneStdioCall(command, raw ? {} : args, raw ? toBase64(args) : undefined);
    if ("reject" in answer) throw answer.reject;
    if ("resolveBytes" in answer) return fromBase64(answer.resolveBytes);
    return answer.resolve;
  };
  window.__LUMVANE_IPC__ = Object.freeze({
    invoke,
    transformCallback(callback) {
      const id = nextId++;
      callbacks.set(id, callback);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    // Local files come through the runner, as the window host's asset scheme serves them.
    convertFileSrc(path) {
      return assetBase + encodeURIComponent(path);
    },
  });
  window.__lumvaneStdioEvent = (event, payload) => {
    for (const [id, listener] of listeners) {
      if (listener.event === event) callbacks.get(listener.handler)?.({ event, id, payload });
    }
  };
};

const contentTypes = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".png": "image/png", ".jpeg": "image/jpeg", ".jpg": "image/jpeg" };

// A local file the page asked for, only from the back-end's own folder.
function assetFile(backend, pathname) {
  if (!backend) return null;
  const file = resolve(decodeURIComponent(pathname.slice("/__asset/".length)));
  return file.startsWith(backend.dataDir + "/") && existsSync(file) ? file : null;
}

export async function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...extraArgs,
    ],
  });
}

// Has the page answer calls itself from the next load on, as fast as the
// shell's answers arrive: `answer(data, command, args)` runs in the page with
// `data` (plain JSON) and returns the answer, or undefined to pass the call on
// to the back-end. The last one given replaces the others.
export async function answerInPage(page, answer, data) {
  await page.addInitScript(
    `window.__lumvaneAnswerInPage = ((answer, data) => (command, args) => answer(data, command, args))(${answer}, ${JSON.stringify(data)});`,
  );
}

// Answers recorded as JSON text, parsed on each call so that every call gets
// fresh objects, as from the shell.
const recordedAnswer = (texts, command) => (Object.hasOwn(texts, command) ? JSON.parse(texts[command]) : undefined);

// Opens the built front-end; with a back-end, inside the stand-in shell.
// `assetBase`: where the page finds local files instead of the shell's own
// file scheme, which Chromium has not: by default the runner serves them
// from the back-end's folder (see assetFile).
// `recordedAnswers` (command to answer) take the place of the back-end's.
export async function openFrontEnd(
  browser,
  backend,
  { viewport = { width: 740, height: 540 }, assetBase = `${appOrigin}/__asset/`, recordedAnswers } = {},
) {
  const context = await browser.newContext({ viewport });
  // The page talks to online services itself; tests stand them in on
  // loopback, which Chromium opens to a page only by permission.
  await context.grantPermissions(["local-network-access"]);
  // The entry page links a public web-font service; no test reaches the internet.
  await context.route(/^https?:\/\/fonts\.(googleapis|gstatic)\.com\//, (route) => route.abort());
  await context.route(`${appOrigin}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    if (path.startsWith("/__asset/")) {
      const asset = assetFile(backend, path);
      if (!asset) return route.fulfill({ status: 404, body: "" });
      return route.fulfill({ status: 200, contentType: contentTypes[extname(asset).toLowerCase()] ?? "application/octet-stream", body: readFileSync(asset) });
    }
    const file = join(distDir, path === "/" ? "index.html" : path);
    if (!file.startsWith(distDir) || !existsSync(file)) return route.fulfill({ status: 404, body: "" });
    return route.fulfill({ status: 200, contentType: contentTypes[extname(file)] ?? "application/octet-stream", body: readFileSync(file) });
  });
  const page = await context.newPage();
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error));
  // Hands an event to the page as if the back-end had sent it.
  const deliver = (event, payload) =>
    page.evaluate(([e, p]) => window.__lumvaneStdioEvent?.(e, p), [event, payload]).catch(() => {});
  if (backend) {
    await page.exposeFunction("__lumvaneStdioCall", async (command, payload, bytes) => {
      const call = { command, payload, ms: null };
      backend.commands.push(call);
      const started = performance.now();
      const answer = await backend.call(command, payload, bytes);
      call.ms = performance.now() - started;
      return answer;
    });
    // A test sets backend.folderChoice to the folder the user picks; unset, the back-end answers.
    await page.exposeFunction("__lumvaneFolderDialog", () => backend.folderChoice);
    if (recordedAnswers) {
      const texts = Object.fromEntries(Object.entries(recordedAnswers).map(([command, answer]) => [command, JSON.stringify(answer)]));
      await answerInPage(page, recordedAnswer, texts);
    }
    await page.addInitScript(pageBridge, { assetBase });
    backend.onEvent((event, payload) => {
      if (backend.holdEvent(event, payload)) backend.held.push({ event, payload });
      else deliver(event, payload);
    });
  }
  await page.goto(`${appOrigin}/`);
  return { page, pageErrors, deliver, close: () => context.close() };
}

// Waits for the sign-in card; its title names the mode.
export async function signInCard(page, title = "Welcome to Lumvane!") {
  const card = page.getByRole("dialog", { name: title });
  await card.waitFor({ timeout: 15000 });
  return card;
}

export function artifactPath(name) {
  mkdirSync(artifactsDir, { recursive: true });
  return join(artifactsDir, name);
}

// Creates an account from the sign-in card and waits for the signed-in frame.
export async function registerAccount(page, { fullName, email, password }) {
  const login = await signInCard(page);
  await login.getByRole("button", { name: "Create an account" }).click();
  const card = await signInCard(page, "Create your account");
  await card.getByLabel("Full name").fill(fullName);
  await card.getByLabel("Email Address").fill(email);
  await card.getByLabel("Password", { exact: true }).fill(password);
  await card.getByLabel("Confirm password").fill(password);
  await card.getByRole("button", { name: "Create account" }).click();
  await page.getByTestId("app-shell").waitFor({ timeout: 15000 });
}

// Small JPEGs, each a different colour with a white square, encoded by the
// page's canvas; as bytes.
export async function canvasJpegs(page, count, { width, height }) {
  const encoded = await page.evaluate(
    ({ n, w, h }) => {
      const out = [];
      for (let i = 0; i < n; i++) {
        const canvas = document.createElement("canvas");
        canvas.width = w;
        canvas.height = h;
        const g = canvas.getContext("2d");
        g.fillStyle = `hsl(${(i * 30) % 360}, 70%, ${40 + (i % 3) * 10}%)`;
        g.fillRect(0, 0, w, h);
        g.fillStyle = "#fff";
        g.fillRect(8 + (i % (w - 28)), 8, 20, 20);
        out.push(canvas.toDataURL("image/jpeg", 0.9).split(",")[1]);
      }
      return out;
    },
    { n: count, w: width, h: height },
  );
  return encoded.map((b64) => Buffer.from(b64, "base64"));
}

// JPEGs of the given size with fine detail (a grid of numbered cells),
// encoded by the page's canvas; named IMG_0001.jpg onwards.
export async function writeDetailedJpegs(page, folder, count, width, height) {
  mkdirSync(folder, { recursive: true });
  for (let i = 0; i < count; i++) {
    const b64 = await page.evaluate(
      ([n, w, h]) => {
        const canvas = document.createElement("canvas");
        canvas.width = w;
        canvas.height = h;
        const g = canvas.getContext("2d");
        g.fillStyle = `hsl(${n * 47}, 60%, 45%)`;
        g.fillRect(0, 0, w, h);
        g.fillStyle = "#fff";
        g.font = "20px sans-serif";
        for (let y = 0; y < h; y += 80) for (let x = 0; x < w; x += 80) g.fillText(`${n}:${x / 80},${y / 80}`, x + 4, y + 40);
        return canvas.toDataURL("image/jpeg", 0.85).split(",")[1];
      },
      [i, width, height],
    );
    writeFileSync(join(folder, `IMG_${String(i + 1).padStart(4, "0")}.jpg`), Buffer.from(b64, "base64"));
  }
}

// Creates a project on a folder through the home page's dialog.
export async function createProject(page, backend, name, folder) {
  await page.getByRole("button", { name: "+ Create New Project" }).click();
  const dialog = page.getByRole("dialog", { name: "Create New Project" });
  await dialog.getByLabel("Project name *").fill(name);
  backend.folderChoice = folder;
  await dialog.getByRole("button", { name: "Select import folder" }).click();
  await dialog.getByTestId("chosen-folder").getByText(folder).waitFor({ timeout: 15000 });
  await dialog.getByRole("button", { name: "Next" }).click();
  await dialog.getByRole("button", { name: "Next" }).click();
  await dialog.getByRole("radio", { name: /Weddings & Engagements/ }).click();
  await dialog.getByRole("button", { name: "Create Project" }).click();
}

// Keeps the import view open after the import: the page never hears
// "import-complete"; a last progress announcement makes it list every photo.
export async function importAndStayInImportView(page, backend, deliver, name, folder, count, timeoutMs = 120000) {
  backend.holdEvent = (event) => event === "import-complete";
  let lastProgress = null;
  backend.onEvent((event, payload) => {
    if (event === "import-progress") lastProgress = payload;
  });
  await createProject(page, backend, name, folder);
  const deadline = Date.now() + timeoutMs;
  while (!backend.held.some((h) => h.event === "import-complete")) {
    if (Date.now() > deadline) throw new Error("the import did not complete");
    await new Promise((done) => setTimeout(done, 100));
  }
  // The page reloads the list at most once per 750 ms of progress.
  for (;;) {
    await new Promise((done) => setTimeout(done, 800));
    await deliver("import-progress", { ...lastProgress, processed: count, valid: count });
    const listed = await page.locator(".photo-card").count();
    if (listed > 0 && (await page.getByText(`${count.toLocaleString("en-US")} photos`).count()) > 0) return;
    if (Date.now() > deadline) throw new Error("the photos were not listed");
  }
}
