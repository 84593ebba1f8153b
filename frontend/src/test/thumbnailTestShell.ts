// Test set-up of the grid and its thumbnail queue: fake timers, an empty
// library store and a shell that takes thumbnail requests, for every test of
// the file that calls it.
import { afterEach, beforeEach, vi } from "vitest";
import { installThumbnailShell, removeFakeShell } from "./fakeShell";
import { resetLibraryStoreForTests } from "../photos/libraryStore";

export function useThumbnailTestShell(): () => ReturnType<typeof installThumbnailShell> {
  let shell: ReturnType<typeof installThumbnailShell>;
  beforeEach(() => {
    vi.useFakeTimers();
    resetLibraryStoreForTests();
    shell = installThumbnailShell();
  });
  afterEach(() => {
    vi.useRealTimers();
    removeFakeShell();
  });
  return () => shell;
}
