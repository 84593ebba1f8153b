// Shows the splash screen until the models are ready, then its content.
import type { ReactNode } from "react";
import { modelGateStore, selectGateOpen, startModelGate } from "./modelGateStore";
import { SplashScreen } from "./SplashScreen";
import { useStore } from "../kit/store";
import { useSubscription } from "../kit/useSubscription";

export function ModelGate({ children }: { children: ReactNode }) {
  const open = useStore(modelGateStore, selectGateOpen);
  useSubscription(() => startModelGate(), []);
  return open ? <>{children}</> : <SplashScreen />;
}
