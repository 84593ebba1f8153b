// Renders its content only while debug mode is on, unless told to render always.
import type { ReactNode } from "react";
import { useStore } from "../kit/store";
import { debugModeStore, selectDebugMode } from "./debugModeStore";

export function DebugGate({ always = false, children }: { always?: boolean; children: ReactNode }) {
  const debugMode = useStore(debugModeStore, selectDebugMode);
  return always || debugMode ? <>{children}</> : null;
}
