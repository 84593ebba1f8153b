// A stand-in for the desktop shell's injected IPC object: the shell itself
// does not exist inside Vitest. Records calls and holds event callbacks.
import type { CrashReporter, CrashUser, ReportTags } from "../kit/crashReporting";
import type { ShellIpc } from "../api/nativeClient";

export interface FakeShell extends ShellIpc {
  calls: Array<{ command: string; args: unknown }>;
  callbacks: Map<number, (message: unknown) => void>;
  // Delivers an event to the callbacks listening to it (and to callbacks
  // registered without a listen call), as the shell does.
  emit(event: string, payload: unknown): void;
}

export function installFakeShell(answer: (command: string, args: unknown) => Promise<unknown>): FakeShell {
  let next = 1;
  // Which event each callback listens to, once the page has asked.
  const listening = new Map<number, string>();
  const shell: FakeShell = {
    calls: [],
    callbacks: new Map(),
    invoke(command, args) {
      shell.calls.push({ command, args });
      if (command === "plugin:event|listen") {
        const { event, handler } = args as { event: string; handler: number };
        listening.set(handler, event);
      }
      return answer(command, args);
    },
    transformCallback(callback) {
      const id = next++;
      shell.callbacks.set(id, callback);
      return id;
    },
    unregisterCallback(id) {
      shell.callbacks.delete(id);
    },
    convertFileSrc(path) {
      return "asset://localhost/" + encodeURIComponent(path);
    },
    emit(event, payload) {
      for (const [id, callback] of [...shell.callbacks]) {
        const wanted = listening.get(id);
        if (wanted === undefined || wanted === event) callback({ event, id, payload });
      }
    },
  };
  window.__LUMVANE_IPC__ = shell;
  return shell;
}

export function removeFakeShell(): void {
  delete window.__LUMVANE_IPC__;
}

export interface RecordedReport {
  kind: "exception" | "message" | "user";
  user?: CrashUser | null;
  text: string;
  error?: Error;
  tags: ReportTags;
  extras?: Record<string, unknown>;
}

export function recordingReporter(reports: RecordedReport[]): CrashReporter {
  return {
    captureException(error, tags, extras) {
      reports.push({ kind: "exception", text: error.message, error, tags, extras });
    },
    captureMessage(message, tags) {
      reports.push({ kind: "message", text: message, tags });
    },
    setUser(user) {
      reports.push({ kind: "user", text: "", tags: {}, user });
    },
  };
}

// An answer function from one handler per command; other commands reject as
// the shell rejects a name it does not have. A handler may throw to reject.
export function routeCommands(handlers: Record<string, (args: any) => unknown>) {
  return async (command: string, args: unknown) => {
    const handler = handlers[command];
    if (!handler) throw `Command ${command} not found`;
    return handler(args);
  };
}

// A key-value store plug-in that keeps its files in memory.
export function memoryStorePlugin(files: Record<string, Record<string, unknown>> = {}) {
  const handles = new Map<number, string>();
  let next = 1;
  return {
    files,
    handlers: {
      "plugin:store|load": ({ path }: { path: string }) => {
        files[path] ??= {};
        handles.set(next, path);
        return next++;
      },
      "plugin:store|get": ({ rid, key }: { rid: number; key: string }) => {
        const file = files[handles.get(rid)!];
        return key in file ? [file[key], true] : [null, false];
      },
      "plugin:store|set": ({ rid, key, value }: { rid: number; key: string; value: unknown }) => {
        files[handles.get(rid)!][key] = value;
        return null;
      },
    },
  };
}

// A shell that takes event subscriptions and thumbnail requests, with the
// paths of every update_thumbnail_queue call in order.
export function installThumbnailShell(): FakeShell & { requests(): Array<{ albumId: number; paths: string[] }> } {
  const shell = installFakeShell(
    routeCommands({ "plugin:event|listen": () => 1, "plugin:event|unlisten": () => null, update_thumbnail_queue: () => null }),
  );
  return Object.assign(shell, {
    requests: () =>
      shell.calls
        .filter((c) => c.command === "update_thumbnail_queue")
        .map((c) => (c.args as { request: { albumId: number; paths: string[] } }).request),
  });
}
