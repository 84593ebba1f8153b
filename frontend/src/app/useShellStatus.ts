// Whether the page runs inside the desktop shell and the back-end answers.
import { useEffect, useState } from "react";
import { invoke, isNativeShellAvailable } from "./nativeClient";

export type ShellStatus =
  | { kind: "outside" }
  | { kind: "pending" }
  | { kind: "connected" }
  | { kind: "failed"; message: string };

function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function useShellStatus(): ShellStatus {
  const [status, setStatus] = useState<ShellStatus>(() =>
    isNativeShellAvailable() ? { kind: "pending" } : { kind: "outside" },
  );
  useEffect(() => {
    if (!isNativeShellAvailable()) return;
    let disposed = false;
    // The debug log is the cheapest command every build has: a round trip proves the channel.
    invoke("get_debug_logs")
      .then(() => !disposed && setStatus({ kind: "connected" }))
      .catch((error) => !disposed && setStatus({ kind: "failed", message: messageOf(error) }));
    return () => {
      disposed = true;
    };
  }, []);
  return status;
}
