// The shell's key-value store plug-in: a store file opened as a resource id,
// then read and written a key at a time. Failures are passed on, not reported.
import { invokePlugin } from "./nativeClient";

export const loadStore = (path: string, options: { autoSave: boolean }) =>
  invokePlugin<number>("plugin:store|load", { path, options });

// The key's value and whether the store has the key.
export const storeGet = (rid: number, key: string) => invokePlugin<[unknown, boolean]>("plugin:store|get", { rid, key });

export const storeSet = (rid: number, key: string, value: unknown) =>
  invokePlugin<null>("plugin:store|set", { rid, key, value });
