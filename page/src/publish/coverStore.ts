// The cover chosen in the publish dialog: kept for as long as the page runs,
// so closing and reopening the dialog does not lose it.
import type { ChosenCover } from '../wechat/publish';

let cover: ChosenCover | null = null;
const listeners = new Set<() => void>();

export const coverStore = {
  get: (): ChosenCover | null => cover,
  set(next: ChosenCover | null): void {
    cover = next;
    for (const fn of [...listeners]) fn();
  },
  subscribe(fn: () => void): () => void {
    listeners.add(fn);
    return () => {
      listeners.delete(fn);
    };
  },
};
