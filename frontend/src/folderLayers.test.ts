// The front-end's folders have a direction: a file imports its own folder and
// the folders of the rows below it, never a folder above it or beside it, and
// no chain of imports comes back to where it started. This reads every import
// under src/ and holds it to the table.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, normalize, relative } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

// Top to bottom; "." is main.tsx and the other files at the top of src/.
// Folders of one row do not import each other.
const LAYERS: readonly (readonly string[])[] = [
  ["."],
  ["shell"], // the frame: start screens, sign-in gate, title bar and menus, page routing
  ["album"], // the open album's page: its toolbar over the import view or the culling workspace
  ["cull", "library", "gallery"], // the culling workspace; the projects page and import; the gallery service and its profile
  ["export"], // the export dialog, its form and job, the Lightroom Classic pane
  ["settings", "updater"], // preferences, shortcut presets, debug mode and console; the update check and dialog
  ["auth"], // sign-in and the account
  ["test"], // helpers for test files; only test files import it
  ["photos"], // album and photo records and store, the photo grid, the loupe, the info panel
  ["kit"], // strings, UI primitives, stores, hooks, error text and failure reports
  ["api"], // every call to the back-end
  ["assets"],
  ["upload-core"], // the upload engine, a library of its own that imports nothing of the rest
];

const TEST_SUPPORT = "test";
const SOURCE = /\.(ts|tsx)$/;
const isTestFile = (path: string) => /\.test\.(ts|tsx)$/.test(path);

function folderOf(path: string): string {
  const slash = path.indexOf("/");
  return slash < 0 ? "." : path.slice(0, slash);
}

function rowOf(folder: string): number {
  return LAYERS.findIndex((row) => row.includes(folder));
}

// The relative imports of a module, dynamic ones and re-exports included.
function relativeImports(text: string): string[] {
  return ts
    .preProcessFile(text, true, true)
    .importedFiles.map((f) => f.fileName)
    .filter((name) => name.startsWith("."));
}

function resolveImport(from: string, spec: string, files: ReadonlySet<string>): string | undefined {
  const base = normalize(join(dirname(from), spec));
  return [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`].find((candidate) => files.has(candidate));
}

// Every way the sources break the table, as readable lines: an import up or
// sideways, a production file importing test helpers, an import that names
// no file, a folder the table does not know or a row naming no folder, and
// each cycle once (as the path that closes it).
function layerBreaks(sources: ReadonlyMap<string, string>, others: ReadonlySet<string> = new Set()): string[] {
  const files = new Set([...sources.keys(), ...others]);
  const breaks: string[] = [];
  const folders = new Set([...files].map(folderOf));
  for (const folder of folders) if (rowOf(folder) < 0) breaks.push(`folder ${folder}/ is in no row of the table`);
  for (const folder of LAYERS.flat()) if (!folders.has(folder)) breaks.push(`the table names ${folder}/, which holds no file`);

  const graph = new Map<string, string[]>();
  for (const [path, text] of sources) {
    const targets: string[] = [];
    for (const spec of relativeImports(text)) {
      const target = resolveImport(path, spec, files);
      if (target === undefined) {
        breaks.push(`${path} imports ${spec}, which is no file`);
        continue;
      }
      targets.push(target);
      const [from, to] = [folderOf(path), folderOf(target)];
      if (from === to) continue;
      if (to === TEST_SUPPORT) {
        if (!isTestFile(path)) breaks.push(`${path} imports test helper ${target}`);
        continue;
      }
      if (rowOf(to) <= rowOf(from)) breaks.push(`${path} imports ${target}: ${to}/ is not below ${from}/`);
    }
    graph.set(path, targets);
  }
  return [...breaks, ...cycles(graph).map((cycle) => `cycle: ${cycle.join(" -> ")}`)];
}

// One closing path for each cycle met in a depth-first walk, starting from
// its first file by name.
function cycles(graph: ReadonlyMap<string, readonly string[]>): string[][] {
  const found: string[][] = [];
  const done = new Set<string>();
  const onPath: string[] = [];
  const visit = (node: string) => {
    const at = onPath.indexOf(node);
    if (at >= 0) {
      const loop = onPath.slice(at);
      const first = loop.indexOf([...loop].sort()[0]);
      const rotated = [...loop.slice(first), ...loop.slice(0, first)];
      found.push([...rotated, rotated[0]]);
      return;
    }
    if (done.has(node)) return;
    onPath.push(node);
    for (const next of graph.get(node) ?? []) visit(next);
    onPath.pop();
    done.add(node);
  };
  for (const node of [...graph.keys()].sort()) visit(node);
  return found;
}

function readTree(root: string): { sources: Map<string, string>; others: Set<string> } {
  const sources = new Map<string, string>();
  const others = new Set<string>();
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (SOURCE.test(name)) sources.set(relative(root, full), readFileSync(full, "utf8"));
      else others.add(relative(root, full));
    }
  };
  walk(root);
  return { sources, others };
}

describe("folder layers", () => {
  it("hold for every import under src/", () => {
    const { sources, others } = readTree(dirname(fileURLToPath(import.meta.url)));
    expect(sources.size).toBeGreaterThan(100);
    expect(layerBreaks(sources, others)).toEqual([]);
  });

  it("catch an import up, sideways, into test helpers, to no file, and a cycle", () => {
    const tree = new Map<string, string>([
      ["main.tsx", 'import { AppRoot } from "./shell/AppRoot";'],
      ["shell/AppRoot.tsx", 'import "./a.css";\nimport { album } from "../album/AlbumPage";'],
      ["album/AlbumPage.tsx", 'export { cull } from "../cull/CullWorkspace";\nimport { h } from "../library/HomePage";'],
      ["library/HomePage.tsx", 'import type { X } from "../cull/CullWorkspace";'],
      ["gallery/session.ts", 'import { a } from "../auth/store";\nimport { q } from "../upload-core/queue";'],
      ["upload-core/queue.ts", ""],
      ["cull/CullWorkspace.tsx", 'import { s } from "../settings/Prefs";\nimport { g } from "../photos/grid";'],
      ["export/ExportDialog.tsx", 'import { s } from "../settings/Prefs";'],
      ["settings/Prefs.tsx", 'import { a } from "../auth/store";'],
      ["updater/UpdaterDialog.tsx", 'import { t } from "../kit/strings";'],
      ["auth/store.ts", 'import { fake } from "../test/fakeShell";'],
      ["auth/store.test.ts", 'import { fake } from "../test/fakeShell";\nimport { x } from "./gone";'],
      ["test/fakeShell.ts", 'import { r } from "../photos/records";'],
      ["photos/grid.ts", 'const later = () => import("./records");'],
      ["photos/records.ts", 'import { t } from "../kit/strings";\nimport { grid } from "./grid";'],
      ["kit/strings.ts", 'import { call } from "../api/client";'],
      ["api/client.ts", 'import { strings } from "../kit/strings";\nimport logo from "../assets/logo.png";'],
    ]);
    expect(layerBreaks(tree, new Set(["shell/a.css", "assets/logo.png"]))).toEqual([
      "library/HomePage.tsx imports cull/CullWorkspace.tsx: cull/ is not below library/",
      "auth/store.ts imports test helper test/fakeShell.ts",
      "auth/store.test.ts imports ./gone, which is no file",
      "api/client.ts imports kit/strings.ts: kit/ is not below api/",
      "cycle: api/client.ts -> kit/strings.ts -> api/client.ts",
      "cycle: photos/grid.ts -> photos/records.ts -> photos/grid.ts",
    ]);
  });

  it("catch a folder the table does not know and a row naming no folder", () => {
    const breaks = layerBreaks(new Map([["extra/x.ts", ""]]));
    expect(breaks).toContain("folder extra/ is in no row of the table");
    expect(breaks).toContain("the table names kit/, which holds no file");
  });
});
