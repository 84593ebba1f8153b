// Around the whole application: reports what it catches and shows one line
// instead of the application.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { reportFrontEndError } from "../kit/failureReports";
import { strings } from "../kit/strings";

export class ErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    reportFrontEndError(error, { source: "error-boundary", extras: { componentStack: info.componentStack } });
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="flex h-full items-center justify-center bg-app text-[13px] text-fg">{strings.app.renderFailed}</div>
    );
  }
}
