// The model gate: the application waits until the back-end's models are
// ready. It listens to "models://progress", asks the bootstrap's status once,
// shows failures (each distinct text reported once) and offers a retry. Once
// open it stays open for the page's life.
import { MODELS_PROGRESS_EVENT, modelsBootstrapRetry, modelsBootstrapStatus, type ModelsBootstrapStatus, type ModelsProgress } from "../api/models";
import { isNativeShellAvailable, subscribeEvent } from "../api/nativeClient";
import { errorText } from "../kit/errorText";
import { reportFrontEndMessage } from "../kit/failureReports";
import { createStore } from "../kit/store";

export interface ModelGateState {
  settled: boolean;
  open: boolean;
  error: string | null;
  retrying: boolean;
}

export const modelGateStore = createStore<ModelGateState>({ settled: false, open: false, error: null, retrying: false });

export const selectGateOpen = (s: ModelGateState) => s.settled && s.open;
export const selectGateError = (s: ModelGateState) => s.error;
export const selectRetrying = (s: ModelGateState) => s.retrying;

let lastReported: string | null = null;

function showError(error: string): void {
  modelGateStore.setState({ error });
  if (error === lastReported) return;
  lastReported = error;
  reportFrontEndMessage({ area: "models", message: error, source: "event" });
}

export function onModelsProgress(payload: Pick<ModelsProgress, "ready" | "error">): void {
  const error = payload.error ?? null;
  if (error) {
    showError(error);
    modelGateStore.setState({ retrying: false });
  } else {
    modelGateStore.setState({ error: null });
  }
  if (payload.ready) modelGateStore.setState({ open: true, retrying: false });
}

export function onModelsStatus(status: ModelsBootstrapStatus): void {
  if (status.ready) modelGateStore.setState({ open: true });
  else if (status.finished && status.error) showError(status.error);
}

// Subscribes, then asks the status, then counts as settled (also when either
// failed). Resolves to the release of the subscription.
export async function startModelGate(): Promise<() => void> {
  if (!isNativeShellAvailable()) {
    modelGateStore.setState({ settled: true, open: true });
    return () => {};
  }
  let release = () => {};
  try {
    release = await subscribeEvent<ModelsProgress>(MODELS_PROGRESS_EVENT, (message) => onModelsProgress(message.payload));
  } catch {
    // The status alone decides.
  }
  try {
    onModelsStatus(await modelsBootstrapStatus());
  } catch {
    // Wait for the events.
  }
  modelGateStore.setState({ settled: true });
  return release;
}

export async function retryModels(): Promise<void> {
  lastReported = null;
  modelGateStore.setState({ retrying: true, error: null });
  try {
    await modelsBootstrapRetry();
  } catch (failure) {
    modelGateStore.setState({ retrying: false, error: errorText(failure) });
  }
}

// A "NETWORK_BLOCKED: " text loses its prefix: its first line is the first
// part, the other lines the details. Any other text is all first part.
export function splitModelsError(text: string): { first: string; details?: string } {
  const prefix = "NETWORK_BLOCKED: ";
  if (!text.startsWith(prefix)) return { first: text };
  const [first, ...rest] = text.slice(prefix.length).split("\n");
  const details = rest.join("\n");
  return details ? { first, details } : { first };
}

// For tests: the gate of a fresh page.
export function resetModelGateForTests(): void {
  lastReported = null;
  modelGateStore.setState({ settled: false, open: false, error: null, retrying: false });
}
