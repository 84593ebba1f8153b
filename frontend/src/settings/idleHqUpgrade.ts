// The idle high-quality thumbnail upgrade: a developer override in the page's
// local storage ("1" on, "0" off), else the back-end's own switch.
import { getIdleHqUpgrade, setIdleHqUpgrade } from "../api/core";
import { isNativeShellAvailable } from "../api/nativeClient";

export const IDLE_HQ_UPGRADE_KEY = "lumvane.idleHqUpgrade";

function override(): boolean | undefined {
  try {
    const value = window.localStorage.getItem(IDLE_HQ_UPGRADE_KEY);
    return value === "1" ? true : value === "0" ? false : undefined;
  } catch {
    return undefined;
  }
}

export async function resolveIdleHqUpgrade(): Promise<boolean> {
  const forced = override();
  if (forced !== undefined) return forced;
  if (!isNativeShellAvailable()) return false;
  return getIdleHqUpgrade().catch(() => false);
}

// Called once at start by the sign-in gate; a failed call is reported by
// invoke and otherwise ignored.
export async function syncIdleHqUpgrade(): Promise<void> {
  const enabled = await resolveIdleHqUpgrade();
  if (isNativeShellAvailable()) await setIdleHqUpgrade(enabled).catch(() => {});
}
