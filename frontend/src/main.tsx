// Module start: crash reporting first (and the native client's failures
// into it), the online settings asked for, then the root element, then the
// application in strict mode inside an error boundary.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { setCallFailureReporter } from "./api/nativeClient";
import { loadOnlineSettings } from "./api/onlineSettings";
import { reportFrontEndError, reportNativeCallFailure } from "./kit/failureReports";
import "./kit/theme.css";
import { AppRoot } from "./shell/AppRoot";
import { initCrashReporting } from "./shell/crashReportingClient";
import { ErrorBoundary } from "./shell/ErrorBoundary";

void initCrashReporting();
setCallFailureReporter(reportNativeCallFailure);
// The online services' addresses, asked of the program once, at start.
void loadOnlineSettings();

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("Root element #root not found");

createRoot(rootElement, {
  onUncaughtError(error, info) {
    reportFrontEndError(error, { source: "uncaught" });
    console.warn("Uncaught error", error, info.componentStack);
  },
  onCaughtError(error) {
    reportFrontEndError(error, { source: "caught" });
  },
  onRecoverableError(error) {
    reportFrontEndError(error, { source: "recoverable" });
  },
}).render(
  <StrictMode>
    <ErrorBoundary>
      <AppRoot />
    </ErrorBoundary>
  </StrictMode>,
);
