// Runs before every test file: React's act() environment, and an empty page
// after each test.
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { setCallFailureReporter } from "../api/nativeClient";
import { setCrashReporter } from "../kit/crashReporting";
import { reportNativeCallFailure } from "../kit/failureReports";
import { recordingReporter } from "./fakeShell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Failed calls are reported as at start; reports go nowhere unless a test
// records them.
beforeEach(() => {
  setCallFailureReporter(reportNativeCallFailure);
  setCrashReporter(recordingReporter([]));
});

afterEach(() => {
  cleanup();
});
