// Subscribes a view to a back-end event while it is shown and releases the
// subscription with it, also when the subscription completes after the view went.
import { useEffect, useRef } from "react";
import { isNativeShellAvailable, subscribeEvent } from "../api/nativeClient";
import { useSubscription } from "./useSubscription";

export function useNativeEvent<T>(event: string, handler: (payload: T) => void, enabled = true): void {
  const handlerRef = useRef(handler);
  useEffect(() => {
    handlerRef.current = handler;
  });

  useSubscription(
    (isLive) =>
      enabled && isNativeShellAvailable()
        ? subscribeEvent<T>(event, (message) => {
            if (isLive()) handlerRef.current(message.payload);
          })
        : undefined,
    [event, enabled],
    (error) => console.error(`subscribe ${event} failed`, error),
  );
}
