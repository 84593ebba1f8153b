// A real MCP client against the real lumvaneai: the program runs with its
// stdio host, a user signs up and switches the agent on, and the client
// finds the endpoint in the bridge file as an assistant's helper would.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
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
