// A small observable store kept outside React: state, a setter that merges,
// and subscriptions. Views read it through a selector with useStore, so only
// what the selector picks makes them render again.
import { useSyncExternalStore } from "react";

export interface Store<T> {
  getState(): T;
  setState(patch: Partial<T> | ((state: T) => Partial<T>)): void;
  // Replaces the whole state by what `reduce` returns; returning the same
  // object changes nothing and wakes no one.
  update(reduce: (state: T) => T): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<T extends object>(initial: T): Store<T> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    getState: () => state,
    setState(patch) {
      const next = typeof patch === "function" ? patch(state) : patch;
      state = { ...state, ...next };
      for (const listener of [...listeners]) listener();
    },
    update(reduce) {
      const next = reduce(state);
      if (next === state) return;
      state = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// The selector must return a primitive or a reference the store keeps.
export function useStore<T, U>(store: Store<T>, selector: (state: T) => U): U {
  return useSyncExternalStore(store.subscribe, () => selector(store.getState()));
}
