// The model store's bootstrap: its status, its retry and its progress event.
import { invoke } from "./nativeClient";

export interface ModelsBootstrapStatus {
  ready: boolean;
  finished: boolean;
  error: string | null;
}

export interface ModelsProgress {
  phase: string;
  message: string;
  fraction: number;
  ready: boolean;
  error: string | null;
}

export const MODELS_PROGRESS_EVENT = "models://progress";

export const modelsBootstrapStatus = () => invoke<ModelsBootstrapStatus>("models_bootstrap_status");
export const modelsBootstrapRetry = () => invoke<null>("models_bootstrap_retry");
