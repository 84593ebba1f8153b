// Wraps the signed-in frame: reads the installed version, runs a silent
// check 2,500 ms after the frame first shows (its dialog opens only for an
// update), offers the Help menu's manual check, and hosts the dialog.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { isNativeShellAvailable } from "../api/nativeClient";
import { getAppVersion } from "../api/updater";
import { UpdaterDialog } from "./UpdaterDialog";
import { useUpdater } from "./useUpdater";

export const SILENT_CHECK_DELAY_MS = 2_500;

interface UpdateCheckApi {
  openCheckForUpdates(): void;
}

const UpdateCheckContext = createContext<UpdateCheckApi | null>(null);

// Null outside the provider.
export function useOptionalUpdateCheck(): UpdateCheckApi | null {
  return useContext(UpdateCheckContext);
}

export function UpdateCheckProvider({ children }: { children: ReactNode }) {
  const { state, check, install, reset } = useUpdater();
  const [open, setOpen] = useState(false);
  // A check the user asked for; the silent check leaves it alone.
  const manual = useRef(false);
  const [installedVersion, setInstalledVersion] = useState<string | null>(null);

  useEffect(() => {
    if (!isNativeShellAvailable()) return undefined;
    let live = true;
    getAppVersion().then(
      (version) => live && setInstalledVersion(typeof version === "string" ? version : null),
      () => live && setInstalledVersion(null),
    );
    const timer = setTimeout(() => {
      if (manual.current) return;
      void check().then((phase) => {
        if (live && !manual.current && phase === "available") setOpen(true);
      });
    }, SILENT_CHECK_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [check]);

  const openCheckForUpdates = useCallback(() => {
    manual.current = true;
    setOpen(true);
    void check();
  }, [check]);

  const close = useCallback(() => {
    setOpen(false);
    manual.current = false;
    reset();
  }, [reset]);

  const api = useMemo(() => ({ openCheckForUpdates }), [openCheckForUpdates]);
  return (
    <UpdateCheckContext.Provider value={api}>
      {children}
      {open && (
        <UpdaterDialog
          state={state}
          installedVersion={installedVersion}
          onClose={close}
          onInstall={() => void install()}
          onRetry={() => void check()}
        />
      )}
    </UpdateCheckContext.Provider>
  );
}
