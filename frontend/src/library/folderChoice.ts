// Choosing the folder to import: the shell's native folder dialog, a hidden
// folder input where the dialog is missing, and drops. Only an absolute path
// counts as a choice: the page's own file objects carry bare names, and a
// bare name would import nothing.
import { chooseFolderNatively } from "../api/library";
import { isNativeShellAvailable } from "../api/nativeClient";

export function isAbsolutePath(path: string): boolean {
  return path.startsWith("/") || /^[A-Za-z]:[\\/]/.test(path) || path.startsWith("\\\\");
}

export function acceptFolder(path: string | null | undefined): string | null {
  const trimmed = path?.trim() ?? "";
  return trimmed !== "" && isAbsolutePath(trimmed) ? trimmed : null;
}

// A file object's own path where the page's host gives one, else its name.
function filePath(file: File): string {
  const path = (file as File & { path?: unknown }).path;
  return typeof path === "string" && path !== "" ? path : file.name;
}

function withoutLastComponent(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut > 0 ? path.slice(0, cut) : cut === 0 ? "/" : "";
}

// The folder a folder input's files came from.
export function folderOfChosenFiles(files: ArrayLike<File>): string | null {
  const first = files[0];
  if (!first) return null;
  const own = (first as File & { path?: unknown }).path;
  if (typeof own === "string" && own !== "") {
    const folder = withoutLastComponent(own);
    if (folder) return folder;
  }
  const relative = first.webkitRelativePath;
  if (relative) return relative.split(/[\\/]/)[0] || null;
  return first.name || null;
}

function chooseWithFolderInput(): Promise<string | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.setAttribute("webkitdirectory", "");
    input.hidden = true;
    const finish = (value: string | null) => {
      input.remove();
      resolve(value);
    };
    input.addEventListener("change", () => finish(input.files ? folderOfChosenFiles(input.files) : null));
    input.addEventListener("cancel", () => finish(null));
    document.body.append(input);
    input.click();
  });
}

// Asks the user for one folder; null when there is no usable choice.
export async function pickFolder(title: string): Promise<string | null> {
  let chosen: string | null;
  if (isNativeShellAvailable()) {
    try {
      chosen = await chooseFolderNatively(title);
    } catch (error) {
      console.error("folder dialog failed", error);
      chosen = await chooseWithFolderInput();
    }
  } else {
    chosen = await chooseWithFolderInput();
  }
  return acceptFolder(chosen);
}

// The first item of a page drop: its path where the host gives one.
export function folderOfPageDrop(data: DataTransfer | null): string | null {
  const file = data?.files?.[0];
  return acceptFolder(file ? filePath(file) : null);
}
