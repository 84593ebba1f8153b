// The back-end's debug log: the lines it keeps, clearing them, and the live
// stream of new lines (sent only while the stream is switched on).
import { invoke, subscribeEvent } from "./nativeClient";

export interface DebugLogEntry {
  tsMs: number;
  message: string;
}

export const DEBUG_LOG_EVENT = "debug://log";

export const getDebugLogs = () => invoke<DebugLogEntry[]>("get_debug_logs");
export const clearDebugLogs = () => invoke<null>("clear_debug_logs");

export const subscribeDebugLog = (handler: (entry: DebugLogEntry) => void) =>
  subscribeEvent<DebugLogEntry>(DEBUG_LOG_EVENT, (message) => handler(message.payload));
