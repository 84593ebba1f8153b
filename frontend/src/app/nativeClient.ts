// The front-end's one road to the native side: command calls (failures are
// reported, then rethrown unchanged), the shell test, local-file URLs and
// back-end event subscriptions.
import { crashReporter } from "./crashReporting";

// What the desktop shell injects into the top frame of its own pages.
export interface ShellIpc {
  invoke(command: string, args?: unknown): Promise<unknown>;
  transformCallback(callback: (message: unknown) => void): number;
  unregisterCallback(id: number): void;
  convertFileSrc(path: string): string;
}

declare global {
  interface Window {
    __LUMVANE_IPC__?: ShellIpc;
  }
}

// Area of failed native calls and the key of their command tag.
export const NATIVE_CALL_AREA = "lumvane-shell";
export const COMMAND_TAG = "lumvane-shell.command";

export const expectedErrorPatterns: ReadonlyArray<{ pattern: string; match: "whole" | "prefix" }> = [
  { pattern: "not authenticated", match: "whole" },
  { pattern: "access token expired", match: "prefix" },
  { pattern: "invalid email or password", match: "whole" },
  { pattern: "valid email is required", match: "whole" },
  { pattern: "password must be at least", match: "prefix" },
  { pattern: "invalid or expired refresh token", match: "whole" },
  { pattern: "user not found", match: "whole" },
  { pattern: "no photos to export", match: "whole" },
  { pattern: "export requires the desktop app", match: "whole" },
  { pattern: "cull job cancelled", match: "whole" },
];

export const quietAuthErrorCodes: ReadonlySet<string> = new Set([
  "Timeout",
  "Cancelled",
  "StateMismatch",
  "ProviderDenied",
  "ProviderError",
  "AlreadyInProgress",
  "PortBusy",
  "BrowserOpenFailed",
  "NotConfigured",
]);

export interface ReportOptions {
  area?: string;
  command?: string;
  source?: string;
  jobId?: string | number;
  albumId?: string | number;
  extras?: Record<string, unknown>;
}

export interface NativeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

function shellIpc(): ShellIpc | undefined {
  return typeof window === "undefined" ? undefined : window.__LUMVANE_IPC__;
}

export function isNativeShellAvailable(): boolean {
  const ipc = shellIpc();
  return typeof ipc === "object" && ipc !== null && typeof ipc.invoke === "function";
}

export function isReportableMessage(text: string): boolean {
  const trimmed = text.trim().toLowerCase();
  if (trimmed === "") return false;
  return !expectedErrorPatterns.some(({ pattern, match }) =>
    match === "whole" ? trimmed === pattern : trimmed.startsWith(pattern),
  );
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

function textOf(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (isRecord(value) && typeof value.message === "string") return value.message;
  if (typeof value === "string") return value;
  if (isRecord(value)) {
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

function tagsOf(options: ReportOptions): Record<string, string> {
  const tags: Record<string, string> = {};
  if (options.area !== undefined) tags.area = options.area;
  if (options.command !== undefined) tags[COMMAND_TAG] = options.command;
  if (options.source !== undefined) tags.source = options.source;
  if (options.jobId !== undefined) tags.jobId = String(options.jobId);
  if (options.albumId !== undefined) tags.albumId = String(options.albumId);
  return tags;
}

export function reportFrontEndError(error: unknown, options: ReportOptions = {}): void {
  if (isRecord(error) && typeof error.code === "string" && quietAuthErrorCodes.has(error.code)) return;
  const text = textOf(error);
  if (!isReportableMessage(text)) return;
  const extras: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(options.extras ?? {})) {
    if (value !== undefined) extras[key] = value;
  }
  const reported = error instanceof Error ? error : new Error(text);
  crashReporter().captureException(reported, tagsOf(options), extras);
}

export function reportFrontEndMessage(report: {
  area: string;
  message: string;
  source?: string;
  jobId?: string | number;
  albumId?: string | number;
}): void {
  if (!isReportableMessage(report.message)) return;
  crashReporter().captureMessage(
    report.message,
    tagsOf({ area: report.area, source: report.source ?? "event", jobId: report.jobId, albumId: report.albumId }),
  );
}

const NO_SHELL = "The desktop app's native shell is not available.";

// Calls an application command; a rejection is reported and then rethrown unchanged.
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    const ipc = shellIpc();
    if (!ipc || !isNativeShellAvailable()) throw new Error(NO_SHELL);
    return (await ipc.invoke(command, args)) as T;
  } catch (error) {
    reportFrontEndError(error, { area: NATIVE_CALL_AREA, command, source: "invoke" });
    throw error;
  }
}

// Calls a command of one of the shell's own plug-ins ("plugin:store|get"):
// failures are passed on and never reported.
export async function invokePlugin<T = unknown>(command: string, args: unknown = {}): Promise<T> {
  const ipc = shellIpc();
  if (!ipc || !isNativeShellAvailable()) throw new Error(NO_SHELL);
  return (await ipc.invoke(command, args)) as T;
}

// The web view URL of a local file, or undefined for an empty path, outside
// the shell, or when the shell cannot convert it.
export function toAssetUrl(path: string | null | undefined): string | undefined {
  if (!path) return undefined;
  const ipc = shellIpc();
  if (!ipc || !isNativeShellAvailable()) return undefined;
  try {
    return ipc.convertFileSrc(path);
  } catch {
    return undefined;
  }
}

// Subscribes to a back-end event for any target; resolves to the operation
// that releases the subscription. Plug-in calls are not reported.
export async function subscribeEvent<T>(
  event: string,
  handler: (message: NativeEvent<T>) => void,
): Promise<() => void> {
  const ipc = shellIpc();
  if (!ipc || !isNativeShellAvailable()) throw new Error(NO_SHELL);
  const handlerId = ipc.transformCallback((message) => handler(message as NativeEvent<T>));
  let eventId: unknown;
  try {
    eventId = await ipc.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: handlerId });
  } catch (error) {
    ipc.unregisterCallback(handlerId);
    throw error;
  }
  let released = false;
  return () => {
    if (released) return;
    released = true;
    ipc.unregisterCallback(handlerId);
    ipc.invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
  };
}

// The window's focus changes as one subscription: true when it gains focus,
// false when it loses it.
export async function subscribeWindowFocus(handler: (focused: boolean) => void): Promise<() => void> {
  const releaseFocus = await subscribeEvent<boolean>("window://focus", () => handler(true));
  try {
    const releaseBlur = await subscribeEvent<boolean>("window://blur", () => handler(false));
    return () => {
      releaseFocus();
      releaseBlur();
    };
  } catch (error) {
    releaseFocus();
    throw error;
  }
}
