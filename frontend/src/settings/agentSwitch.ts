// The external AI agent's switch: the stored setting, the back-end's server,
// and the text a failed change shows.
import { agentSetEnabled, agentStatus, type AgentStatus } from "../api/agent";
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
