import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useNativeEvent } from "./useNativeEvent";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLElement;
let root: Root;

function Listener({ seen }: { seen: unknown[] }) {
  useNativeEvent<unknown>("import-progress", (payload) => seen.push(payload));
  return null;
}

beforeEach(() => {
  container = document.createElement("div");
  root = createRoot(container);
});

afterEach(() => {
  removeFakeShell();
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

it("delivers events while the view is shown and releases the subscription with it", async () => {
  const shell = installFakeShell(async (command) => (command === "plugin:event|listen" ? 5 : null));
  const seen: unknown[] = [];
  await act(async () => root.render(<Listener seen={seen} />));
  act(() => shell.emit("import-progress", { albumId: 1 }));
  await act(async () => root.unmount());
  act(() => shell.emit("import-progress", { albumId: 2 }));

  expect(seen).toEqual([{ albumId: 1 }]);
  expect(shell.calls.map((c) => c.command)).toEqual(["plugin:event|listen", "plugin:event|unlisten"]);
  expect(shell.callbacks.size).toBe(0);
});

it("releases at once a subscription that completes after the view has gone", async () => {
  const listen = deferred<number>();
  const shell = installFakeShell((command) => (command === "plugin:event|listen" ? listen.promise : Promise.resolve(null)));
  const seen: unknown[] = [];
  await act(async () => root.render(<Listener seen={seen} />));
  await act(async () => root.unmount());
  shell.emit("import-progress", { albumId: 1 });
  await act(async () => listen.resolve(8));
  shell.emit("import-progress", { albumId: 2 });

  expect(seen).toEqual([]);
  expect(shell.calls.at(-1)).toEqual({ command: "plugin:event|unlisten", args: { event: "import-progress", eventId: 8 } });
  expect(shell.callbacks.size).toBe(0);
});
