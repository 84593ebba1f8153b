// The first page of the window until the start-up gates arrive.
import { strings } from "./strings";
import { useShellStatus, type ShellStatus } from "./useShellStatus";

function statusText(status: ShellStatus): string {
  switch (status.kind) {
    case "outside":
      return strings.shellOutside;
    case "pending":
      return strings.shellPending;
    case "connected":
      return strings.shellConnected;
    case "failed":
      return strings.shellFailedPrefix + status.message;
  }
}

export function StartPage() {
  const status = useShellStatus();
  return (
    <main className="start-page">
      <p className="start-page__welcome">{strings.welcome}</p>
      <h1 className="start-page__wordmark">
        <strong>lumvane</strong> ai
      </h1>
      <p className="start-page__version">
        {strings.versionPrefix}
        {__APP_VERSION__}
      </p>
      <p className="start-page__status" data-shell-status={status.kind}>
        {statusText(status)}
      </p>
    </main>
  );
}
