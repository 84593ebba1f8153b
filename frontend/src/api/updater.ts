// The shell's self-update, process and version plug-ins: the update check,
// download and install with progress, the restart into the installed
// version, and the running version.
import { invokePlugin, isNativeShellAvailable, openChannel } from "./nativeClient";

// What a check offers: the handle to install it by, and what the manifest says of it.
export interface UpdateOffer {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
}

// The progress messages of one installation, in order.
export type UpdateProgressMessage =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export const UPDATES_NEED_SHELL = "Updates require the desktop app.";

// The shell rejects with its text; the view reads an error's message.
async function call<T>(command: string, args: Record<string, unknown>): Promise<T> {
  if (!isNativeShellAvailable()) throw new Error(UPDATES_NEED_SHELL);
  try {
    return await invokePlugin<T>(command, args);
  } catch (error) {
    throw typeof error === "string" ? new Error(error) : error;
  }
}

function requireShell(): void {
  if (!isNativeShellAvailable()) throw new Error(UPDATES_NEED_SHELL);
}

export const getAppVersion = () => invokePlugin<string>("plugin:app|version");

// Null when the manifest offers nothing newer.
export async function checkForUpdate(): Promise<UpdateOffer | null> {
  return (await call<UpdateOffer | null>("plugin:updater|check", {})) ?? null;
}

export async function downloadAndInstall(rid: number, onMessage: (message: UpdateProgressMessage) => void): Promise<void> {
  requireShell();
  const channel = openChannel<UpdateProgressMessage>(onMessage);
  try {
    await call<null>("plugin:updater|download_and_install", { onEvent: channel.id, rid });
  } finally {
    channel.close();
  }
}

export async function restartApp(): Promise<void> {
  await call<null>("plugin:process|restart", {});
}
