// The back-end's agent tool server switch.
import { invoke } from "./nativeClient";

export interface AgentStatus {
  enabled: boolean;
  port: number | null;
  helperPath: string | null;
}

export const agentSetEnabled = (enabled: boolean) => invoke<AgentStatus>("agent_set_enabled", { enabled });
export const agentStatus = () => invoke<AgentStatus>("agent_status");
