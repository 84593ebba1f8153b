// The shell's crash-report bridge: it sends the page's envelopes and keeps its
// breadcrumbs with the program's own DSN. Failures are passed on, not reported.
import { invokePlugin } from "./nativeClient";

// A text envelope goes under "envelope"; a binary one is the call's whole body.
export const sendCrashEnvelope = (body: string | Uint8Array) =>
  typeof body === "string"
    ? invokePlugin<null>("plugin:sentry|envelope", { envelope: body })
    : invokePlugin<null>("plugin:sentry|envelope", body);

export const sendCrashBreadcrumb = (breadcrumb: unknown) => invokePlugin<null>("plugin:sentry|breadcrumb", { breadcrumb });

// Whether the program sends what the bridge is given: false when it has no DSN.
export const isCrashReportingEnabled = () => invokePlugin<boolean>("plugin:sentry|is_enabled");
