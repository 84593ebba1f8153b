// The front-end's one road to the native side: command calls (failures are
// reported, then rethrown unchanged), the shell test, local-file URLs and
// back-end event subscriptions.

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

const NO_SHELL = "The desktop app's native shell is not available.";

// Who hears of a failed command call. The application's failure reporting
// sits above api/, so it is handed in at start; until then the console hears.
export type CallFailureReporter = (error: unknown, command: string) => void;

const consoleCallReporter: CallFailureReporter = (error, command) => console.error("[invoke]", command, error);

let reportCallFailure: CallFailureReporter = consoleCallReporter;

export function setCallFailureReporter(next: CallFailureReporter | null): void {
  reportCallFailure = next ?? consoleCallReporter;
}

// Calls an application command; a rejection is reported and then rethrown unchanged.
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    const ipc = shellIpc();
    if (!ipc || !isNativeShellAvailable()) throw new Error(NO_SHELL);
    return (await ipc.invoke(command, args)) as T;
  } catch (error) {
    reportCallFailure(error, command);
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

// A channel the shell sends a command's messages to while it runs: pass `id`
// with the call, and close it once the call has ended.
export interface NativeChannel {
  id: number;
  close(): void;
}

export function openChannel<T>(handler: (message: T) => void): NativeChannel {
  const ipc = shellIpc();
  if (!ipc || !isNativeShellAvailable()) throw new Error(NO_SHELL);
  const id = ipc.transformCallback((message) => handler(message as T));
  return { id, close: () => ipc.unregisterCallback(id) };
}
