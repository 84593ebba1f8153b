// The page's crash-reporting client. It starts before anything renders and
// never talks to the service itself: every envelope and breadcrumb goes to
// the shell's crash-report bridge, which sends it with the program's own DSN.
import * as Sentry from "@sentry/browser";
import { isCrashReportingEnabled, sendCrashBreadcrumb, sendCrashEnvelope } from "../api/crashReportBridge";
import { isNativeShellAvailable } from "../api/nativeClient";
import { GALLERY_LOG_PREFIX } from "../gallery/galleryLog";
import { setCrashReporter, type CrashReporter } from "../kit/crashReporting";

// The page's own DSN is a placeholder: the native side replaces it.
const PLACEHOLDER_DSN = "https://public@crash-report-bridge.invalid/0";

function isIpcUrl(url: unknown): boolean {
  return typeof url === "string" && (url.startsWith("ipc:") || /^https?:\/\/ipc\.localhost/.test(url));
}

// Breadcrumbs that record the IPC calls themselves stay out: the bridge's
// own calls would otherwise feed themselves.
export function isIpcBreadcrumb(breadcrumb: Sentry.Breadcrumb): boolean {
  return (breadcrumb.category === "fetch" || breadcrumb.category === "xhr") && isIpcUrl(breadcrumb.data?.url);
}

// The gallery's console lines describe a user's account and sign-ins: they
// stay in the console and never travel with a crash report.
function isGalleryLogBreadcrumb(breadcrumb: Sentry.Breadcrumb): boolean {
  return breadcrumb.category === "console" && (breadcrumb.message ?? "").startsWith(GALLERY_LOG_PREFIX);
}

function bridgeTransport(options: Parameters<typeof Sentry.createTransport>[0]) {
  return Sentry.createTransport(options, async (request) => {
    if (!isNativeShellAvailable()) return { statusCode: 200 };
    await sendCrashEnvelope(request.body);
    return { statusCode: 200 };
  });
}

const sentryReporter: CrashReporter = {
  captureException(error, tags, extras) {
    Sentry.withScope((scope) => {
      scope.setTags(tags);
      scope.setExtras(extras);
      Sentry.captureException(error);
    });
  },
  captureMessage(message, tags) {
    Sentry.withScope((scope) => {
      scope.setTags(tags);
      Sentry.captureMessage(message, "error");
    });
  },
  setUser(user) {
    Sentry.setUser(user ? { ...user } : null);
  },
};

// Replay and tracing watch every change of the page, which costs frames: they
// start only once the program says it sends reports. Without a DSN (and
// outside the shell) nobody would ever read what they record.
async function startRecordingIfReported(): Promise<void> {
  if (!isNativeShellAvailable()) return;
  const enabled = await isCrashReportingEnabled().catch(() => false);
  if (enabled !== true) return;
  Sentry.addIntegration(Sentry.browserTracingIntegration());
  Sentry.addIntegration(Sentry.replayIntegration({ maskAllText: true, blockAllMedia: true }));
}

// Starts the client at once, so errors of the first render are caught; the
// returned promise settles once replay and tracing have started or been left off.
export function initCrashReporting(): Promise<void> {
  Sentry.init({
    dsn: PLACEHOLDER_DSN,
    transport: bridgeTransport,
    environment: "production",
    sendDefaultPii: false,
    tracesSampleRate: 0.1,
    replaysSessionSampleRate: 0,
    replaysOnErrorSampleRate: 1.0,
    integrations: (defaults) => defaults.filter((integration) => integration.name !== "BrowserSession"),
    beforeBreadcrumb(breadcrumb) {
      if (isIpcBreadcrumb(breadcrumb) || isGalleryLogBreadcrumb(breadcrumb)) return null;
      if (isNativeShellAvailable()) sendCrashBreadcrumb(breadcrumb).catch(() => {});
      return breadcrumb;
    },
  });
  setCrashReporter(sentryReporter);
  return startRecordingIfReported();
}
