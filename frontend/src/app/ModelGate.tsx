// Shows the splash screen until the models are ready, then its content.
import { useEffect, type ReactNode } from "react";
import { modelGateStore, selectGateOpen, startModelGate } from "./modelGate";
import { SplashScreen } from "./SplashScreen";
import { useStore } from "./store";

export function ModelGate({ children }: { children: ReactNode }) {
  const open = useStore(modelGateStore, selectGateOpen);
  useEffect(() => {
    let disposed = false;
    let release: (() => void) | undefined;
    void startModelGate().then((unsubscribe) => {
      if (disposed) unsubscribe();
      else release = unsubscribe;
    });
    return () => {
      disposed = true;
      release?.();
    };
  }, []);
  return open ? <>{children}</> : <SplashScreen />;
}
