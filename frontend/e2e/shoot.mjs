// A small shoot for the browser tests of the culling views, drawn by the page
// and written as JPEG files, and the project created from its folder.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

// Two bursts (a sunny field, 4 frames; a lit doorway, 3 frames) and one
// checkerboard, each burst's frames a few pixels apart, encoded by the page.
export async function writeShoot(page, folder) {
  mkdirSync(folder, { recursive: true });
  const frames = await page.evaluate(() => {
    const draw = (paint) => {
      const canvas = document.createElement("canvas");
      canvas.width = 320;
      canvas.height = 240;
      paint(canvas.getContext("2d"));
      return canvas.toDataURL("image/jpeg", 0.92).split(",")[1];
    };
    const field = (shift) => (g) => {
      const sky = g.createLinearGradient(0, 0, 0, 140);
      sky.addColorStop(0, "#2a62c9");
      sky.addColorStop(1, "#a9c8f0");
      g.fillStyle = sky;
      g.fillRect(0, 0, 320, 140);
      g.fillStyle = "#3d8a2f";
      g.fillRect(0, 140, 320, 100);
      g.fillStyle = "#ffd23a";
      g.beginPath();
      g.arc(80 + shift, 60, 24, 0, Math.PI * 2);
      g.fill();
    };
    const doorway = (shift) => (g) => {
      g.fillStyle = "#4a1410";
      g.fillRect(0, 0, 320, 240);
      g.fillStyle = "#f4efe2";
      g.fillRect(130 + shift, 40, 60, 160);
      g.fillStyle = "#111";
      g.fillRect(20, 200, 280, 8);
    };
    const checks = (g) => {
      for (let y = 0; y < 240; y += 20)
        for (let x = 0; x < 320; x += 20) {
          g.fillStyle = (x + y) % 40 === 0 ? "#e6d21c" : "#5b2a86";
          g.fillRect(x, y, 20, 20);
        }
    };
    return [field(0), field(2), field(4), field(6), doorway(0), doorway(2), doorway(4), checks].map(draw);
  });
  frames.forEach((b64, i) => writeFileSync(join(folder, `IMG_${String(i + 1).padStart(4, "0")}.jpg`), Buffer.from(b64, "base64")));
  return frames.length;
}

export async function createProject(page, backend, name, folder) {
  await page.getByText("No projects yet.").waitFor({ timeout: 30000 });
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
