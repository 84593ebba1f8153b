// Module start: crash reporting first, then the root element, then the
// application in strict mode inside an error boundary.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./app/AppRoot";
import { initCrashReporting } from "./app/crashReportingClient";
import { ErrorBoundary } from "./app/ErrorBoundary";
import { reportFrontEndError } from "./app/failureReports";
import "./app/theme.css";

initCrashReporting();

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
