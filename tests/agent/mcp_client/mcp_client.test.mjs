// A real MCP client against the real lumvaneai: the program runs with its
// stdio host, a user signs up and switches the agent on, and the client
// finds the endpoint in the bridge file as an assistant's helper would.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { test } from "node:test";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const here = new URL(".", import.meta.url).pathname;
const binary = resolve(process.env.LUMVANE_BINARY ?? resolve(here, "../../../build/lumvaneai"));
const identifier = process.env.LUMVANE_IDENTIFIER ?? "com.lumvane.ai";

const expectedTools = [
  "get_app_status", "list_albums", "get_album_details", "create_album", "delete_albums", "list_photos",
  "get_culling_results", "query_cull_results", "get_job_status", "start_cull", "cancel_cull", "set_photo_rating",
  "set_photo_flag", "set_photo_color", "apply_photo_xmp", "list_duplicate_photos", "list_duplicate_pairs",
  "list_scene_groups", "list_photo_faces", "list_face_persons", "list_face_person_photos", "merge_face_persons",
  "get_keyfaces_job", "models_status", "retry_models", "export_photos", "detect_lightroom", "export_to_lightroom",
  "open_edit_session", "set_edit_adjustments", "save_edit_session", "export_edit_session", "close_edit_session",
  "discard_edit_masks", "get_edit_mask_frame", "sample_edit_mask_color", "detect_edit_mask",
];

// lumvaneai with its stdio host in a fresh data folder.
class Program {
  constructor() {
    this.root = mkdtempSync(join(tmpdir(), "lumvane-mcp-"));
    this.dataDir = join(this.root, "data", identifier);
    this.nextId = 1;
    this.pending = new Map();
    this.stderr = "";
    this.child = spawn(binary, [], {
      cwd: this.root,
      env: { ...process.env, LUMVANE_SHELL: "stdio", XDG_DATA_HOME: join(this.root, "data"), SENTRY_DSN: "" },
      stdio: ["pipe", "pipe", "pipe"],
    });
    this.child.stderr.on("data", (chunk) => (this.stderr += chunk));
    this.exited = new Promise((done) => this.child.on("exit", (code) => done(code)));
    createInterface({ input: this.child.stdout }).on("line", (line) => {
      const message = JSON.parse(line);
      const answer = this.pending.get(message.id);
      if (!answer) return;
      this.pending.delete(message.id);
      answer(message);
    });
  }

  call(cmd, payload = {}) {
    const id = this.nextId++;
    return new Promise((done) => {
      this.pending.set(id, done);
      this.child.stdin.write(JSON.stringify({ id, cmd, payload }) + "\n");
    });
  }

  async finish() {
    this.child.stdin.end();
    return this.exited;
  }

  cleanUp() {
    rmSync(this.root, { recursive: true, force: true });
  }
}

// A 32 x 24 JPEG.
const tinyJpeg = Buffer.from(
  "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAYEBQYFBAYGBQYHBwYIChAKCgkJChQODwwQFxQYGBcUFhYaHSUfGhsjHBYWICwgIyYnKSopGR8tMC0oMCUoKSj/2wBDAQcHBwoIChMKChMoGhYaKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCj/wAARCAAYACADASIAAhEBAxEB/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAAAgEDAwIEAwUFBAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3ODk6Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZmqKjpKWmp6ipqrKztLW2t7i5usLDxMXGx8jJytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3+Pn6/8QAHwEAAwEBAQEBAQEBAQAAAAAAAAECAwQFBgcICQoL/8QAtREAAgECBAQDBAcFBAQAAQJ3AAECAxEEBSExBhJBUQdhcRMiMoEIFEKRobHBCSMzUvAVYnLRChYkNOEl8RcYGRomJygpKjU2Nzg5OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6goOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPExcbHyMnK0tPU1dbX2Nna4uPk5ebn6Onq8vP09fb3+Pn6/9oADAMBAAIRAxEAPwDg7SPpWzaR9KpWkfStm0j6Vw18l8jwcqqbF60j6Vs2kfSqVpH0rZtI+leNXyXyP0nKqmx5/aR9K2rSPpRRX7NXwtPsflOVSehs2kfStq0j6UUV41fC0+x+lZVJ6H//2Q==",
  "base64",
);

function writePhotos(folder, count) {
  mkdirSync(folder, { recursive: true });
  for (let i = 1; i <= count; i++) writeFileSync(join(folder, `IMG_${i}.jpg`), tinyJpeg);
  return folder;
}

async function eventually(read, done, what) {
  const deadline = Date.now() + 30000;
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    if (Date.now() > deadline) assert.fail(`${what}: ${JSON.stringify(value)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const albumRequest = (name, rootPath) => ({
  request: { name, rootPath, photographyType: "weddings", includeSubfolders: false, generatePreviews: false },
});

// The program with a user signed in and the agent switched on, and a client connected to it.
async function connectedClient(program, email) {
  const signedUp = await program.call("auth_register", { request: { email, password: "secret12" } });
  assert.ok("resolve" in signedUp, JSON.stringify(signedUp));
  const on = await program.call("agent_set_enabled", { enabled: true });
  assert.equal(on.resolve?.enabled, true, JSON.stringify(on));
  const bridge = JSON.parse(readFileSync(bridgeFile(program), "utf8"));
  const client = new Client({ name: "lumvane-test-client", version: "1.0.0" });
  await client.connect(transportFor(bridge, bridge.token));
  return { client, userId: signedUp.resolve.user.id };
}

// A tool's value, or its error object.
async function tool(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  return result.structuredContent;
}

const bridgeFile = (program) => join(program.dataDir, "agent-bridge.json");
const endpointUrl = (bridge) => new URL(`http://${bridge.host}:${bridge.port}/mcp`);

function transportFor(bridge, token) {
  return new StreamableHTTPClientTransport(endpointUrl(bridge), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
}

async function portRefuses(bridge) {
  try {
    await fetch(endpointUrl(bridge), { method: "POST", body: "{}" });
    return false;
  } catch (error) {
    return error.cause?.code === "ECONNREFUSED";
  }
}

test("an MCP client connects with the bridge file's token, lists the tools and calls one", async (t) => {
  const program = new Program();
  t.after(() => program.cleanUp());

  const signedUp = await program.call("auth_register", { request: { email: "ann@example.com", password: "secret12" } });
  assert.ok("resolve" in signedUp, JSON.stringify(signedUp));
  const on = await program.call("agent_set_enabled", { enabled: true });
  assert.equal(on.resolve?.enabled, true, JSON.stringify(on));

  const bridge = JSON.parse(readFileSync(bridgeFile(program), "utf8"));
  assert.equal(bridge.protocolVersion, 1);
  assert.equal(bridge.host, "127.0.0.1");
  assert.equal(bridge.port, on.resolve.port);
  assert.equal(bridge.pid, program.child.pid);
  assert.match(bridge.token, /^[0-9a-f]{64}$/);

  const client = new Client({ name: "lumvane-test-client", version: "1.0.0" });
  await client.connect(transportFor(bridge, bridge.token));
  assert.deepEqual(client.getServerVersion(), { name: "lumvane", version: "0.2.5" });
  assert.equal(client.getInstructions()?.length, 666);
  assert.deepEqual(await client.ping(), {});

  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((tool) => tool.name), expectedTools);
  const jobStatus = tools.find((tool) => tool.name === "get_job_status");
  assert.deepEqual(Object.keys(jobStatus.inputSchema.properties), ["albumId", "jobId", "jobType"]);
  assert.deepEqual(jobStatus.inputSchema.properties.jobType.enum, ["import", "cull"]);

  const unknown = await client.callTool({ name: "no_such_tool", arguments: {} });
  assert.equal(unknown.isError, true);
  assert.deepEqual(unknown.structuredContent, { code: "unknown_tool", message: "unknown tool: no_such_tool" });
  assert.deepEqual(JSON.parse(unknown.content[0].text), unknown.structuredContent);
  await client.close();

  // A wrong token is refused before anything else happens.
  const stranger = new Client({ name: "stranger", version: "1.0.0" });
  await assert.rejects(stranger.connect(transportFor(bridge, "0".repeat(64))), (error) => {
    assert.equal(error.code, 401);
    assert.match(error.message, /"error":"unauthorized"/);
    return true;
  });

  // Off closes the port and removes the file.
  const off = await program.call("agent_set_enabled", { enabled: false });
  assert.equal(off.resolve?.enabled, false);
  assert.equal(existsSync(bridgeFile(program)), false);
  assert.ok(await portRefuses(bridge));

  // So does the program's exit.
  const again = await program.call("agent_set_enabled", { enabled: true });
  const second = JSON.parse(readFileSync(bridgeFile(program), "utf8"));
  assert.equal(second.port, again.resolve.port);
  assert.notEqual(second.token, bridge.token);
  assert.equal(await program.finish(), 0, program.stderr);
  assert.equal(existsSync(bridgeFile(program)), false);
  assert.ok(await portRefuses(second));
});

test("an assistant reads the signed-in user's albums, photos, import job and the app status", async (t) => {
  const program = new Program();
  t.after(() => program.cleanUp());

  // Another user's album, made before Ann signs in.
  assert.ok("resolve" in (await program.call("auth_register", { request: { email: "bob@example.com", password: "secret12" } })));
  const bobs = await program.call("create_album", albumRequest("Bob's", writePhotos(join(program.root, "bob"), 1)));
  assert.ok("resolve" in bobs, JSON.stringify(bobs));
  assert.ok("resolve" in (await program.call("auth_logout", {})));

  const { client, userId } = await connectedClient(program, "ann@example.com");
  const created = await program.call("create_album", albumRequest("Spring", writePhotos(join(program.root, "spring"), 2)));
  const { albumId, jobId } = created.resolve;

  const status = await tool(client, "get_app_status", {});
  assert.deepEqual(Object.keys(status), [
    "agentEnabled", "authenticated", "modelsError", "modelsFinished", "modelsReady", "running", "userId", "version",
  ]);
  assert.deepEqual([status.running, status.agentEnabled, status.authenticated, status.userId, status.version],
    [true, true, true, userId, "0.2.5"]);

  const job = await eventually(
    () => tool(client, "get_job_status", { jobType: " Import ", albumId }),
    (answer) => answer.job?.status === "completed",
    "the import did not complete",
  );
  assert.deepEqual(job, {
    job: { albumId, errorMessage: null, id: jobId, invalidCount: 0, phase: job.job.phase, processed: 2,
      status: "completed", totalDiscovered: 2, validCount: 2 },
    jobType: "import",
  });

  const { albums } = await tool(client, "list_albums", {});
  assert.deepEqual(albums.map((a) => [a.id, a.name]), [[albumId, "Spring"]]);
  const details = await tool(client, "get_album_details", { albumId });
  assert.deepEqual([details.name, details.photoCount, details.rootPath], ["Spring", 2, join(program.root, "spring")]);
  const page = await tool(client, "list_photos", { albumId });
  assert.deepEqual([page.albumId, page.limit, page.offset], [albumId, 100, 0]);
  assert.deepEqual(page.photos.map((p) => p.fileName), ["IMG_1.jpg", "IMG_2.jpg"]);

  const foreign = { code: "not_found", message: "album not found" };
  assert.deepEqual(await tool(client, "get_album_details", { albumId: bobs.resolve.albumId }), foreign);
  assert.deepEqual(await tool(client, "list_photos", { albumId: bobs.resolve.albumId }), foreign);
  assert.deepEqual(await tool(client, "get_job_status", { jobType: "import", jobId: bobs.resolve.jobId }), foreign);
  assert.deepEqual(await tool(client, "list_albums", { all: true }), { code: "invalid_input", message: "this tool does not take arguments" });

  // Signed out, the tools answer so, and the status says who is not there.
  assert.ok("resolve" in (await program.call("auth_logout", {})));
  assert.deepEqual(await tool(client, "list_albums", {}), { code: "unauthenticated", message: "not authenticated" });
  const signedOut = await tool(client, "get_app_status", {});
  assert.deepEqual([signedOut.authenticated, signedOut.userId], [false, null]);
  await client.close();
  assert.equal(await program.finish(), 0, program.stderr);
});

const cullAnswers = {
  groupingThreshold: "balanced", enableExposureAnalysis: "on", exposureSensitivity: "balanced",
  enableNeuralGaze: "off", overwriteXmp: "off", choicesConfirmed: true,
};

test("an assistant imports a folder, culls it, reads and changes the results, only with the user's consent", async (t) => {
  const program = new Program();
  t.after(() => program.cleanUp());
  const { client } = await connectedClient(program, "ann@example.com");
  const folder = writePhotos(join(program.root, "spring"), 3);

  // First the questions, then the answers with the consent.
  const asked = await tool(client, "create_album", { name: "Spring", rootPath: folder });
  assert.equal(asked.needsUserInput, true);
  assert.deepEqual(asked.questions.map((q) => q.field), ["name", "rootPath", "photographyType", "includeSubfolders", "generatePreviews"]);
  const answers = { name: "Spring", rootPath: folder, photographyType: "weddings", includeSubfolders: false,
    generatePreviews: false, choicesConfirmed: true };
  assert.deepEqual(await tool(client, "create_album", answers), {
    code: "invalid_input", message: "This changes the library. Pass confirmed:true only after the user agrees.",
  });
  const { albumId, jobId } = await tool(client, "create_album", { ...answers, confirmed: true });
  await eventually(() => tool(client, "get_job_status", { jobType: "import", jobId }),
    (a) => a.job?.status === "completed", "the import did not complete");

  assert.equal((await tool(client, "start_cull", { albumId })).questions.length, 5);
  const started = await tool(client, "start_cull", { ...cullAnswers, albumId, confirmed: true });
  assert.deepEqual(Object.keys(started), ["cullRunId", "jobId"]);
  const cullJob = await eventually(() => tool(client, "get_job_status", { jobType: "cull", albumId }),
    (a) => ["completed", "failed", "cancelled"].includes(a.job?.status), "the cull did not end");
  assert.equal(cullJob.job.status, "completed", JSON.stringify(cullJob));
  const { cullRunId } = started;

  const view = await tool(client, "get_culling_results", { albumId });
  assert.deepEqual([view.status, view.cullRunId, view.jobId, view.results.length], ["completed", cullRunId, started.jobId, 3]);
  assert.deepEqual(Object.keys(view.counts), ["blurred", "closedEyes", "highExposure", "lowExposure", "picked", "rejected", "review", "selected", "unrated"]);
  const frontEnd = () => program.call("list_cull_results", { cullRunId }).then((a) => a.resolve);
  assert.deepEqual(view.results.map((r) => r.photoId), (await frontEnd()).map((r) => r.photoId));

  // Page by page, by rating, and by the photos' own label.
  const all = [];
  for (let offset = 0; offset < 3; offset++) {
    const page = await tool(client, "query_cull_results", { albumId, limit: 1, offset });
    assert.deepEqual([page.count, page.matched, page.returned], [3, 3, 1]);
    all.push(page.results[0].photoId);
  }
  assert.deepEqual(all, view.results.map((r) => r.photoId));
  const label = view.results[0].label;
  const byLabel = await tool(client, "query_cull_results", { albumId, label: label.toUpperCase() });
  assert.deepEqual(byLabel.results.map((r) => r.photoId), view.results.filter((r) => r.label === label).map((r) => r.photoId));

  // The run's lists are the front-end's.
  assert.deepEqual((await tool(client, "list_duplicate_photos", { cullRunId })).photoIds,
    (await program.call("list_cull_duplicate_photos", { cullRunId })).resolve);
  assert.deepEqual((await tool(client, "list_duplicate_pairs", { cullRunId })).pairs.map((p) => [p.photoId, p.peerPhotoId]),
    (await program.call("list_cull_duplicate_pairs", { cullRunId })).resolve.map((p) => [p.photoId, p.peerPhotoId]));
  assert.deepEqual((await tool(client, "list_scene_groups", { cullRunId })).groups.map((g) => g.groupId),
    (await program.call("list_cull_scene_groups", { cullRunId })).resolve.map((g) => g.groupId));

  // Decisions show in the front-end's list.
  const [first, second] = view.results.map((r) => r.photoId);
  const change = (name, args) => tool(client, name, { ...args, cullRunId, confirmed: true });
  assert.deepEqual(await change("set_photo_rating", { photoId: first, rating: 5 }), { photoId: first, rating: 5 });
  assert.deepEqual(await change("set_photo_flag", { photoId: first, flag: "rejected" }), { flag: "rejected", photoId: first });
  assert.deepEqual(await change("set_photo_color", { photoId: second, label: "Review" }), { label: "Review", photoId: second });
  const listed = await frontEnd();
  const row = (id) => listed.find((r) => r.photoId === id);
  assert.deepEqual([row(first).rating, row(first).label, row(first).color, row(first).userFlag], [5, "selected", "Green", "flag_rejected"]);
  assert.deepEqual([row(second).label, row(second).color], ["review", "Blue"]);
  assert.deepEqual((await tool(client, "query_cull_results", { albumId, flag: "flag_rejected" })).results.map((r) => r.photoId), [first]);

  assert.deepEqual(await tool(client, "apply_photo_xmp", { photoId: first, rating: 4, title: "Vows", confirmed: true }),
    { applied: true, photoId: first });
  const sidecars = ["IMG_1.xmp", "IMG_2.xmp", "IMG_3.xmp", "IMG_1.jpg.xmp", "IMG_2.jpg.xmp", "IMG_3.jpg.xmp"]
    .filter((name) => existsSync(join(folder, name)) && readFileSync(join(folder, name), "utf8").includes("Vows"));
  assert.equal(sidecars.length, 1, JSON.stringify(sidecars));

  // A second cull is asked to stop at once; another user's album stays out of reach.
  const again = await tool(client, "start_cull", { ...cullAnswers, albumId, confirmed: true });
  assert.deepEqual(await tool(client, "cancel_cull", { jobId: again.jobId, confirmed: true }),
    { cancelRequested: true, jobId: again.jobId });
  assert.deepEqual(await tool(client, "delete_albums", { albumIds: [albumId, albumId + 1000], confirmed: true }),
    { code: "not_found", message: "album not found" });
  await eventually(() => tool(client, "get_job_status", { jobType: "cull", jobId: again.jobId }),
    (a) => ["completed", "failed", "cancelled"].includes(a.job?.status), "the second cull did not end");
  assert.deepEqual(await tool(client, "delete_albums", { albumIds: [albumId], confirmed: true }), { deleted: [albumId] });
  assert.deepEqual((await tool(client, "list_albums", {})).albums, []);
  await client.close();
  assert.equal(await program.finish(), 0, program.stderr);
});
