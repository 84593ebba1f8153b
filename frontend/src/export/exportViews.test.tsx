import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { LightroomClassicInfo } from "../api/export";
import { resetSettingsStoreForTests } from "../settings/appSettings";
import { installFakeShell, memoryStorePlugin, removeFakeShell, routeCommands } from "../test/fakeShell";
import { ExportDialog } from "./ExportDialog";
import { ExportForm } from "./ExportForm";
import { createExportJob } from "./exportJob";
import { LightroomPanel } from "./LightroomPanel";

const paths = Array.from({ length: 12 }, (_, i) => `/shoot/p${i}.jpg`);
const linux: LightroomClassicInfo = { platformSupported: false, platformName: "linux", installed: false, executablePath: null };

beforeEach(() => resetSettingsStoreForTests());
afterEach(() => removeFakeShell());

function shellWith(handlers: Record<string, (args: any) => unknown>) {
  const store = memoryStorePlugin();
  return installFakeShell(routeCommands({ ...store.handlers, "plugin:event|listen": () => 1, "plugin:event|unlisten": () => null, ...handlers }));
}

const select = (id: string) => document.getElementById(id) as HTMLSelectElement | null;
const exportButton = () => screen.getByRole("button", { name: /^Export( \d+ Photos?)?$|^Exporting/ });

describe("export form", () => {
  it("shows the fields each image type has and lists the coming-soon types unchoosable", async () => {
    render(<ExportForm photoCount={12} photoPaths={paths} albumId={1} />);
    const types = select("export-image-type")!;
    const options = [...types.options].map((o) => [o.value, o.text, o.disabled]);
    expect(options).toEqual([
      ["jpg", "JPG", false],
      ["tif", "TIF", false],
      ["png", "PNG", false],
      ["jxl", "JXL (Coming soon)", true],
      ["avif", "AVIF (Coming soon)", true],
      ["dng", "DNG (Coming soon)", true],
      ["original-settings", "Original + Settings (Coming soon)", true],
      ["original", "Original", false],
    ]);
    const table: Array<[string, boolean, boolean]> = [
      ["jpg", true, true],
      ["png", true, false],
      ["tif", true, true],
      ["original", false, false],
    ];
    for (const [type, dimensions, quality] of table) {
      await userEvent.selectOptions(types, type);
      expect([type, select("export-dimensions") !== null, select("export-quality") !== null]).toEqual([type, dimensions, quality]);
    }
  });

  it("offers only the given types", () => {
    render(<ExportForm photoCount={1} photoPaths={paths.slice(0, 1)} albumId={1} imageTypes={["jpg", "png"]} />);
    expect([...select("export-image-type")!.options].map((o) => o.value)).toEqual(["jpg", "png"]);
  });

  it("sends a custom size, and cannot export while the size is blank or below 1", async () => {
    const shell = shellWith({ "plugin:dialog|open": () => "/out", export_photos: () => ({ exported: 12, failed: 0, outputDir: "/out", outputPaths: [], errors: [] }) });
    render(<ExportForm photoCount={12} photoPaths={paths} albumId={3} />);
    await userEvent.selectOptions(select("export-dimensions")!, "custom");
    await userEvent.selectOptions(screen.getByLabelText("Size unit"), "inches");
    const size = screen.getByLabelText("Size value");
    for (const blank of ["", "0"]) {
      await userEvent.clear(size);
      if (blank) await userEvent.type(size, blank);
      expect(exportButton().hasAttribute("disabled")).toBe(true);
    }
    await userEvent.clear(size);
    await userEvent.type(size, "6");
    await userEvent.selectOptions(screen.getByLabelText("Edge mode"), "short");
    await userEvent.click(exportButton());
    expect(await screen.findByText("Exported 12 to /out")).toBeTruthy();
    expect(shell.calls.find((c) => c.command === "export_photos")?.args).toMatchObject({
      request: { settings: { imageType: "jpg", dimensionMode: "custom", edgeMode: "short", sizeValue: 6, sizeUnit: "inches", quality: 90 } },
    });
  });

  it("captions the button by count and progress, and shows the first failure under the result", async () => {
    let answer: (value: unknown) => void = () => {};
    shellWith({ "plugin:dialog|open": () => "/out", export_photos: () => new Promise((done) => (answer = done)) });
    const job = createExportJob();
    const { rerender } = render(<ExportForm photoCount={1} photoPaths={paths.slice(0, 1)} albumId={1} job={job} />);
    expect(exportButton().textContent).toBe("Export 1 Photo");
    rerender(<ExportForm photoCount={12} photoPaths={paths} albumId={1} job={job} />);
    expect(exportButton().textContent).toBe("Export 12 Photos");

    await userEvent.click(exportButton());
    expect(screen.getByRole("button", { name: "Exporting 0/12…" }).hasAttribute("disabled")).toBe(true);
    act(() => job.handleProgress({ phase: "progress", completed: 3, total: 12, exported: 3, failed: 0 }));
    screen.getByRole("button", { name: "Exporting 3/12…" });
    act(() => job.handleProgress({ phase: "progress", completed: 0, total: 0, exported: 0, failed: 0 }));
    screen.getByRole("button", { name: "Exporting…" });
    await act(async () => answer({ exported: 10, failed: 2, outputDir: "/out", outputPaths: [], errors: ["p4.jpg: Failed to decode image", "p9.jpg: x"] }));
    expect(screen.getByText("Exported 10 (2 failed) to /out")).toBeTruthy();
    expect(screen.getByText("p4.jpg: Failed to decode image")).toBeTruthy();
  });
});

describe("Lightroom panel", () => {
  it("reads a hand-off of 3 photos with one failure", async () => {
    const results = [
      { exported: 2, failed: 1, shipFolder: "/ship", importUiOpened: true, errors: ["c.jpg: denied"] },
      { exported: 2, failed: 1, shipFolder: "/ship", importUiOpened: true, errors: [""] },
    ];
    shellWith({
      detect_lightroom_classic_cmd: () => ({ platformName: "windows", installed: true, executablePath: "C:/LR/Lightroom.exe" }),
      export_to_lightroom_cmd: () => results.shift(),
    });
    render(<LightroomPanel photoCount={3} photoPaths={paths.slice(0, 3)} albumId={1} job={createExportJob()} />);
    // No platformSupported in the answer: supported.
    await screen.findByText("Lightroom Classic ready");
    screen.getByText("Lightroom opens the export folder. Click Import to add those photos.");
    await userEvent.click(screen.getByRole("button", { name: "Export 3 Photos to Lightroom" }));
    expect(await screen.findByText("Exported 2 photos — Lightroom Import opened (1 failed).")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("c.jpg: denied");
    await userEvent.click(screen.getByRole("button", { name: "Export 3 Photos to Lightroom" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Some photos failed to import.");
  });

  it("shows a detection failure and offers no export; not installed shows the hint", async () => {
    const answers: Array<() => unknown> = [
      () => Promise.reject("detection broke"),
      () => ({ platformSupported: true, platformName: "macos", installed: false, executablePath: null }),
    ];
    shellWith({ detect_lightroom_classic_cmd: () => answers.shift()!() });
    render(<LightroomPanel photoCount={3} photoPaths={paths.slice(0, 3)} albumId={1} job={createExportJob()} />);
    expect((await screen.findByRole("alert")).textContent).toBe("detection broke");
    expect(screen.getByRole("button", { name: "Export 3 Photos to Lightroom" }).hasAttribute("disabled")).toBe(true);
    await userEvent.click(screen.getByRole("button", { name: "Recheck Lightroom" }));
    await screen.findByText("Lightroom Classic not found");
    expect(screen.queryByRole("alert")).toBeNull();
    screen.getByText(/^Install Adobe Lightroom Classic\./);
    expect(screen.getByRole("button", { name: "Export 3 Photos to Lightroom" }).hasAttribute("disabled")).toBe(true);
  });

  it("on Linux shows only the Linux text, with both buttons disabled", async () => {
    shellWith({ detect_lightroom_classic_cmd: () => linux });
    render(<LightroomPanel photoCount={3} photoPaths={paths.slice(0, 3)} albumId={1} job={createExportJob()} />);
    await screen.findByText("Lightroom Classic is not available on Linux. Use Folder export, or export from a Windows or macOS machine.");
    expect(screen.queryByText(/^Lightroom Classic (ready|not found)$/)).toBeNull();
    expect(screen.queryByText(/^Install Adobe/)).toBeNull();
    expect(screen.getByRole("button", { name: "Export 3 Photos to Lightroom" }).hasAttribute("disabled")).toBe(true);
    expect(screen.getByRole("button", { name: "Recheck Lightroom" }).hasAttribute("disabled")).toBe(true);
  });
});

describe("export dialog", () => {
  it("titles the count, runs a preset, and offers no close control while exporting", async () => {
    let answer: (value: unknown) => void = () => {};
    shellWith({ "plugin:dialog|open": () => "/out", export_photos: () => new Promise((done) => (answer = done)), detect_lightroom_classic_cmd: () => linux });
    const job = createExportJob();
    const closed: number[] = [];
    const props = { open: true, onClose: () => closed.push(1), photoPaths: paths, albumId: 2, job, onPreset: (id: string) => void job.runPreset(id, paths, 2) };
    const { rerender } = render(<ExportDialog {...props} photoCount={12} />);
    const dialog = screen.getByRole("dialog", { name: "Export" });
    within(dialog).getByText("12 photos selected");
    const nav = within(dialog).getByRole("navigation", { name: "Export destinations" });
    expect(within(nav).getAllByRole("button").map((b) => b.textContent)).toEqual(["Folder", "LrLightroom Classic"]);

    await userEvent.click(within(dialog).getByRole("button", { name: /JPG \(Small\)/ }));
    expect(within(dialog).queryByRole("button", { name: "Close" })).toBeNull();
    for (const b of within(dialog).getAllByRole("button", { name: /^(JPG|Original)/ })) expect(b.hasAttribute("disabled")).toBe(true);
    await userEvent.click(within(nav).getByRole("button", { name: /Lightroom Classic/ }));
    expect(within(dialog).queryByTestId("lightroom-panel")).toBeNull();
    await act(async () => answer({ exported: 12, failed: 0, outputDir: "/out", outputPaths: [], errors: [] }));
    within(dialog).getByText("Exported 12 to /out");

    await userEvent.click(within(nav).getByRole("button", { name: /Lightroom Classic/ }));
    await within(dialog).findByText(/not available on Linux/);
    await userEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    expect(closed).toEqual([1]);

    rerender(<ExportDialog {...props} photoCount={1} />);
    within(dialog).getByText("1 photo selected");
    rerender(<ExportDialog {...props} photoCount={0} photoPaths={[]} />);
    within(dialog).getByText("No photos to export");
  });
});
