// Stands between the models and the application: restores the session and
// hydrates the settings stores at start, shows "Loading…" until the restore
// ends, then the sign-in card over a blank frame, or the signed-in frame.
// Until the signed-in frame's title bar shows, the window bar stands at the
// top, so the window can be moved and closed.
import { useEffect, useState } from "react";
import { isNativeShellAvailable, subscribeWindowFocus } from "../api/nativeClient";
import {
  authStore,
  cancelOAuth,
  hydrate,
  isBrowserSignInStale,
  selectHydrated,
  selectIsAuthenticated,
  selectSigningInProvider,
} from "../auth/authStore";
import { SignInModal } from "../auth/SignInModal";
import { hydrateDebugMode } from "../settings/debugModeStore";
import { syncIdleHqUpgrade } from "../settings/idleHqUpgrade";
import { hydrateShortcutPreset } from "../settings/shortcutPresetStore";
import { AppShell } from "./AppShell";
import { WindowBar } from "./WindowControls";
import { useStore } from "../kit/store";
import { strings } from "../kit/strings";
import { useSubscription } from "../kit/useSubscription";

// A browser sign-in older than this gets the hint when the window comes back.
export const UNFINISHED_SIGN_IN_HINT_AFTER_MS = 10_000;

function useUnfinishedSignInHint(): [boolean, () => void] {
  const [shown, setShown] = useState(false);
  const provider = useStore(authStore, selectSigningInProvider);

  useSubscription(
    (isLive) =>
      isNativeShellAvailable()
        ? subscribeWindowFocus((focused) => {
            if (isLive()) setShown(focused && isBrowserSignInStale(authStore.getState(), Date.now(), UNFINISHED_SIGN_IN_HINT_AFTER_MS));
          })
        : undefined,
    [],
  );

  // The hint goes with the sign-in.
  useEffect(() => {
    if (provider === undefined) setShown(false);
  }, [provider]);

  return [shown, () => setShown(false)];
}

function UnfinishedSignInHint({ onDone }: { onDone: () => void }) {
  return (
    <div role="status" className="fixed top-[42px] left-1/2 z-50 -translate-x-1/2 rounded-control border border-line bg-surface-2 px-4 py-2 text-[12px] text-fg shadow-lg">
      {strings.signIn.unfinished}
      <button
        type="button"
        className="font-medium text-brand hover:text-brand-hover"
        onClick={() => {
          void cancelOAuth();
          onDone();
        }}
      >
        {strings.signIn.cancelAndRetry}
      </button>
    </div>
  );
}

// What stands behind the sign-in card: the window bar over an empty frame
// that takes no input.
function BlankFrame() {
  return (
    <div className="flex h-full flex-col bg-app">
      <WindowBar />
      <div className="pointer-events-none flex-1" aria-hidden="true" inert />
    </div>
  );
}

export function AuthGate() {
  const hydrated = useStore(authStore, selectHydrated);
  const signedIn = useStore(authStore, selectIsAuthenticated);
  const [hintShown, hideHint] = useUnfinishedSignInHint();

  useEffect(() => {
    void hydrate();
    void hydrateShortcutPreset();
    void hydrateDebugMode();
    void syncIdleHqUpgrade();
  }, []);

  if (!hydrated) {
    return (
      <div className="flex h-full flex-col bg-app">
        <WindowBar />
        <div className="flex min-h-[240px] flex-1 items-center justify-center text-[13px] text-fg-2">{strings.app.loading}</div>
      </div>
    );
  }
  if (signedIn) return <AppShell />;
  return (
    <>
      <BlankFrame />
      <SignInModal />
      {hintShown && <UnfinishedSignInHint onDone={hideHint} />}
    </>
  );
}
