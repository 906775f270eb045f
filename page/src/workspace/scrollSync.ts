// Editor-to-preview scroll channel: the editor publishes where its viewport
// stands (in fractional source lines), the preview follows.

export interface ScrollState {
  /** Fractional 0-based line at the top of the editor's viewport. */
  position: number;
  /** The same measure at the largest scroll offset (= position when it cannot scroll). */
  endPosition: number;
  atTop: boolean;
  atBottom: boolean;
}

export interface ScrollSync {
  readonly state: ScrollState;
  publish(next: ScrollState): void;
  subscribe(fn: (state: ScrollState) => void): () => void;
}

export const INITIAL_SCROLL: ScrollState = { position: 0, endPosition: 0, atTop: true, atBottom: false };

export function createScrollSync(): ScrollSync {
  let state: ScrollState = { ...INITIAL_SCROLL };
  const subscribers = new Set<(state: ScrollState) => void>();
  return {
    get state() {
      return state;
    },
    publish(next) {
      state = { ...next };
      for (const fn of [...subscribers]) fn(state);
    },
    subscribe(fn) {
      subscribers.add(fn);
      return () => {
        subscribers.delete(fn);
      };
    },
  };
}
