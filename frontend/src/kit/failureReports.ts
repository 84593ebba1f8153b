// Which front-end failures reach crash reporting, and with which tags: the
// expected outcomes (wrong password, a cancelled sign-in...) never do.
import { crashReporter } from "./crashReporting";
import { errorCode, errorText } from "./errorText";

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

export function isReportableMessage(text: string): boolean {
  const trimmed = text.trim().toLowerCase();
  if (trimmed === "") return false;
  return !expectedErrorPatterns.some(({ pattern, match }) =>
    match === "whole" ? trimmed === pattern : trimmed.startsWith(pattern),
  );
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
  const code = errorCode(error);
  if (code !== undefined && quietAuthErrorCodes.has(code)) return;
  const text = errorText(error);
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

// The native client's failure reporter: a failed command call, tagged with its command.
export function reportNativeCallFailure(error: unknown, command: string): void {
  reportFrontEndError(error, { area: NATIVE_CALL_AREA, command, source: "invoke" });
}
