// Runs before every test file: React's act() environment, and an empty page
// after each test.
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { setCrashReporter } from "../app/crashReporting";
import { recordingReporter } from "./fakeShell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Reports go nowhere unless a test records them.
beforeEach(() => {
  setCrashReporter(recordingReporter([]));
});

afterEach(() => {
  cleanup();
});
