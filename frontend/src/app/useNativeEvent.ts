// Subscribes a view to a back-end event while it is shown and releases the
// subscription with it, also when the subscription completes after the view went.
import { useEffect, useRef } from "react";
import { isNativeShellAvailable, subscribeEvent } from "./nativeClient";

export function useNativeEvent<T>(event: string, handler: (payload: T) => void, enabled = true): void {
  const handlerRef = useRef(handler);
  useEffect(() => {
    handlerRef.current = handler;
  });

  useEffect(() => {
    if (!enabled || !isNativeShellAvailable()) return;
    let disposed = false;
    let release: (() => void) | undefined;
    subscribeEvent<T>(event, (message) => {
      if (!disposed) handlerRef.current(message.payload);
    })
      .then((unsubscribe) => {
        if (disposed) unsubscribe();
        else release = unsubscribe;
      })
      .catch((error) => console.error(`subscribe ${event} failed`, error));
    return () => {
      disposed = true;
      release?.();
    };
  }, [event, enabled]);
}
