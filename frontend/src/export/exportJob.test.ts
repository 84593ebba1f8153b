import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ExportPhotosResult, LightroomExportResult } from "../api/export";
import { setCrashReporter } from "../kit/crashReporting";
import { resetSettingsStoreForTests } from "../settings/appSettings";
import { installFakeShell, memoryStorePlugin, recordingReporter, removeFakeShell, routeCommands, type RecordedReport } from "../test/fakeShell";
import { createExportJob } from "./exportJob";
import { defaultExportSettings } from "./exportSettings";

const paths = ["/shoot/a.jpg", "/shoot/b.jpg", "/shoot/c.jpg"];
const written: ExportPhotosResult = { exported: 3, failed: 0, outputDir: "/out", outputPaths: ["/out/a.jpg", "/out/b.jpg", "/out/c.jpg"], errors: [] };

beforeEach(() => resetSettingsStoreForTests());
afterEach(() => removeFakeShell());

function shellWith(handlers: Record<string, (args: any) => unknown>, folder: string | null = "/out") {
  const store = memoryStorePlugin({ "settings.json": { appSettings: { lightroomClassicPath: "/opt/lr/Lightroom.exe" } } });
  return installFakeShell(routeCommands({ ...store.handlers, "plugin:dialog|open": () => folder, ...handlers }));
}

describe("export job", () => {
  it("runs the JPG (Small) preset with its settings into the chosen folder", async () => {
    const shell = shellWith({ export_photos: () => written });
    const job = createExportJob();
    expect(await job.runPreset("jpg-small", paths, 7)).toEqual(written);
    expect(shell.calls.find((c) => c.command === "plugin:dialog|open")?.args).toMatchObject({ directory: true, title: "Choose export folder" });
    expect(shell.calls.find((c) => c.command === "export_photos")?.args).toEqual({
      request: {
        albumId: 7,
        photoPaths: paths,
        settings: { imageType: "jpg", dimensionMode: "small", edgeMode: "long", sizeValue: 2048, sizeUnit: "pixels", quality: 80 },
        destinationDir: "/out",
      },
    });
    expect(job.store.getState()).toMatchObject({ exporting: false, error: null, lastResult: written, progress: { completed: 3, total: 3, exported: 3, failed: 0 } });
  });

  it("exports an edit session into the chosen folder as one photo", async () => {
    const shell = shellWith({ export_edit_session: () => ({ outputPath: "/out/a.jpg" }) });
    const job = createExportJob();
    expect(await job.runSession("s-1", defaultExportSettings())).toEqual({ outputPath: "/out/a.jpg" });
    expect(shell.calls.find((c) => c.command === "export_edit_session")?.args).toEqual({
      request: { sessionId: "s-1", settings: defaultExportSettings(), destinationDir: "/out" },
    });
    expect(job.store.getState()).toMatchObject({ lastResult: { exported: 1, failed: 0, outputDir: "/out" }, progress: { completed: 1, total: 1, exported: 1, failed: 0 } });
  });

  it("returns to rest without an error or progress when the folder picker is cancelled", async () => {
    const shell = shellWith({ export_photos: () => written }, null);
    const job = createExportJob();
    expect(await job.runPreset("original", paths, 7)).toBeNull();
    expect(job.store.getState()).toMatchObject({ exporting: false, error: null, progress: null, lastResult: null });
    expect(shell.calls.some((c) => c.command === "export_photos")).toBe(false);
  });

  it("reports failures as the job's error: no photos, a rejection, no desktop shell", async () => {
    shellWith({ export_photos: () => Promise.reject("Export format jxl is not available yet") });
    const job = createExportJob();
    await job.runBatch({ albumId: 1, photoPaths: [], settings: defaultExportSettings() });
    expect(job.store.getState().error).toBe("No photos to export.");
    await job.runPreset("jpg-large", paths, 1);
    expect(job.store.getState()).toMatchObject({ error: "Export format jxl is not available yet", exporting: false });

    removeFakeShell();
    await job.runPreset("jpg-large", paths, 1);
    expect(job.store.getState().error).toBe("Export requires the desktop app.");
  });

  it("follows progress events only while it runs, and reports an error event", async () => {
    const reports: RecordedReport[] = [];
    setCrashReporter(recordingReporter(reports));
    let answer: (result: ExportPhotosResult) => void = () => {};
    shellWith({ export_photos: () => new Promise((done) => (answer = done)) });
    const job = createExportJob();
    job.handleProgress({ phase: "progress", completed: 1, total: 9, exported: 1, failed: 0 });
    expect(job.store.getState().progress).toBeNull();

    const run = job.runPreset("jpg-large", paths, 1);
    await new Promise((r) => setTimeout(r, 0));
    job.handleProgress({ phase: "progress", completed: 2, total: 3, exported: 2, failed: 0, message: null, outputDir: null });
    expect(job.store.getState().progress).toEqual({ completed: 2, total: 3, exported: 2, failed: 0 });
    // A done event that leaves `message` out, as the back-end may.
    job.handleProgress({ phase: "done", completed: 3, total: 3, exported: 3, failed: 0, outputDir: "/out" });
    expect(job.store.getState().lastResult).toEqual({ exported: 3, failed: 0, outputDir: "/out" });
    job.handleProgress({ phase: "error", completed: 3, total: 3, exported: 3, failed: 0, message: "Disk full" });
    expect(job.store.getState().error).toBe("Disk full");
    expect(reports).toEqual([expect.objectContaining({ kind: "message", text: "Disk full", tags: expect.objectContaining({ area: "export", source: "event" }) })]);
    answer(written);
    await run;

    job.handleProgress({ phase: "progress", completed: 1, total: 5, exported: 1, failed: 0 });
    expect(job.store.getState().progress).toEqual({ completed: 3, total: 3, exported: 3, failed: 0 });
  });

  it("hands photos to Lightroom with the stored path and shows the first failure", async () => {
    const results: LightroomExportResult[] = [
      { exported: 2, failed: 1, shipFolder: "/ship", importUiOpened: true, errors: ["c.jpg: Failed to copy XMP sidecar: denied"] },
      { exported: 2, failed: 1, shipFolder: "/ship", importUiOpened: true, errors: [""] },
    ];
    const shell = shellWith({ export_to_lightroom_cmd: () => results.shift() });
    const job = createExportJob();
    await job.runLightroomExport({ albumId: 4, photoPaths: paths });
    expect(shell.calls.find((c) => c.command === "export_to_lightroom_cmd")?.args).toEqual({
      request: { albumId: 4, photoPaths: paths, executablePath: "/opt/lr/Lightroom.exe" },
    });
    expect(job.store.getState()).toMatchObject({ error: "c.jpg: Failed to copy XMP sidecar: denied", progress: { completed: 3, total: 3, exported: 2, failed: 1 } });
    await job.runLightroomExport({ albumId: 4, photoPaths: paths });
    expect(job.store.getState().error).toBe("Some photos failed to import.");
    await job.runLightroomExport({ albumId: 4, photoPaths: [] });
    expect(job.store.getState()).toMatchObject({ error: "No photos to export.", lastLightroomResult: null });
  });
});
