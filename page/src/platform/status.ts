// The floating status line: one short message at a time, cleared after 2,200 ms.
import { useSyncExternalStore } from 'react';

const STATUS_MS = 2200;
let message = '';
let timer: ReturnType<typeof setTimeout> | null = null;
const subscribers = new Set<() => void>();

function notify(): void {
  for (const fn of subscribers) fn();
}

export function showStatus(next: string): void {
  message = next;
  if (timer) clearTimeout(timer);
  timer = setTimeout(() => {
    message = '';
    timer = null;
    notify();
  }, STATUS_MS);
  notify();
}

/** Takes the message down at once (a new attempt makes the last one's message stale). */
export function clearStatus(): void {
  if (timer) clearTimeout(timer);
  timer = null;
  if (message === '') return;
  message = '';
  notify();
}

export function currentStatus(): string {
  return message;
}

export function subscribeStatus(fn: () => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

export function useStatus(): string {
  return useSyncExternalStore(subscribeStatus, currentStatus, currentStatus);
}
