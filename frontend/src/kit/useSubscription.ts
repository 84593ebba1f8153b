// The one way a view listens to anything (a back-end event, the window, a DOM
// event): subscribe while the view is shown and release with it. A
// subscription that completes after the view went is released at once.
import { useEffect, type DependencyList } from "react";

export type Release = () => void;

// `subscribe` runs again when a dependency changes and returns nothing when
// there is nothing to listen to; its handlers ask `isLive` before acting, as
// a late subscription may deliver before it is released. A failed
// asynchronous subscription goes to `onError`, else it is dropped.
export function useSubscription(
  subscribe: (isLive: () => boolean) => Release | Promise<Release> | undefined,
  deps: DependencyList,
  onError: (error: unknown) => void = () => {},
): void {
  useEffect(() => {
    let disposed = false;
    let release: Release | undefined;
    const keep = (next: Release) => {
      if (disposed) next();
      else release = next;
    };
    const subscribed = subscribe(() => !disposed);
    if (subscribed instanceof Promise) subscribed.then(keep, onError);
    else if (subscribed) keep(subscribed);
    return () => {
      disposed = true;
      release?.();
    };
  }, deps);
}

// Adds a window listener and returns its removal, for useSubscription.
export function listen<K extends keyof WindowEventMap>(
  target: Window,
  type: K,
  handler: (event: WindowEventMap[K]) => void,
  capture = false,
): Release {
  target.addEventListener(type, handler, capture);
  return () => target.removeEventListener(type, handler, capture);
}
