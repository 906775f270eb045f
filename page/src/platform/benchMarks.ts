// Milestones for the benchmarks. The host asks for them (PELL_BENCH_MARKS sets
// window.__pellBench) and prints each with its monotonic clock; otherwise
// nothing is sent.
import { invoke } from './bridge';

declare global {
  interface Window {
    __pellBench?: boolean;
  }
}

const sent = new Set<string>();

function wanted(name: string): boolean {
  if (typeof window === 'undefined' || !window.__pellBench || sent.has(name)) return false;
  sent.add(name);
  return true;
}

/** Reports a milestone now, once. */
export function benchMarkNow(name: string): void {
  if (wanted(name)) void invoke('bench_mark', { name }).catch(() => {});
}

/** Reports a milestone once the frame showing it has been drawn (two animation frames later). */
export function benchMarkPainted(name: string): void {
  if (!wanted(name)) return;
  requestAnimationFrame(() => requestAnimationFrame(() => void invoke('bench_mark', { name }).catch(() => {})));
}
