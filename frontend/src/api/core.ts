// The application core's switches (debug-log stream, idle high-quality thumbnail upgrade).
import { invoke } from "./nativeClient";

export const getIdleHqUpgrade = () => invoke<boolean>("get_idle_hq_upgrade_cmd");
export const setIdleHqUpgrade = (enabled: boolean) => invoke<null>("set_idle_hq_upgrade_cmd", { enabled });
export const setDebugLogEmit = (enabled: boolean) => invoke<null>("set_debug_log_emit", { enabled });
