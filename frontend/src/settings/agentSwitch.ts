// The external AI agent's switch: the stored setting, the back-end's server,
// and the text a failed change shows.
import { useEffect } from "react";
import { agentSetEnabled, agentStatus, type AgentStatus } from "../api/agent";
import { isNativeShellAvailable } from "../api/nativeClient";
import { errorText } from "../kit/errorText";
import { strings } from "../kit/strings";
import { getSettings, updateSettings } from "./appSettings";

export type AgentSwitchChange = { ok: true; status: AgentStatus } | { ok: false; error: string };

// The stored switch and the server's status (none when it cannot be read).
export async function readAgentSwitch(): Promise<{ enabled: boolean; status: AgentStatus | null }> {
  const [settings, status] = await Promise.all([getSettings(), agentStatus().catch(() => null)]);
  return { enabled: settings.agentEnabled, status };
}

// Switches the server and stores what the back-end answered.
export async function changeAgentSwitch(enabled: boolean): Promise<AgentSwitchChange> {
  try {
    const status = await agentSetEnabled(enabled);
    await updateSettings({ agentEnabled: status.enabled });
    return { ok: true, status };
  } catch (error) {
    const text = error === undefined || error === null ? "" : errorText(error);
    return { ok: false, error: text || strings.agent.switchFailed };
  }
}

// The note under the switch about the helper, or none while off.
export function agentHelperNote(status: AgentStatus | null): string | null {
  if (!status?.enabled) return null;
  return status.helperPath ? strings.agent.helperAt + status.helperPath : strings.agent.helperMissing;
}

// The stored switch takes effect for a signed-in user: sent once the user's
// session is established (inside the desktop shell only; failures ignored,
// the preferences show the real state when opened).
export async function applyStoredAgentSwitch(): Promise<void> {
  if (!isNativeShellAvailable()) return;
  try {
    await agentSetEnabled((await getSettings()).agentEnabled);
  } catch {
    // Nothing to show: the switch is read again when the preferences open.
  }
}

// For the signed-in frame, which is made anew at each sign-in and restore.
// The gallery profile store takes this over once it loads the profile.
export function useStoredAgentSwitch(): void {
  useEffect(() => {
    void applyStoredAgentSwitch();
  }, []);
}
