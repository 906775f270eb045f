// Milestones for the benchmarks. The host asks for them (PELL_BENCH_MARKS sets
// window.__pellBench) and prints each with its monotonic clock; otherwise
// nothing is sent.
import { invoke } from './bridge';

declare global {
  interface Window {
    /** The benchmark's request: "1" for milestones, "echo" to time the bridge as well. */
    __pellBench?: string;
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

/**
 * Times the bridge from inside the page when the benchmark asks ("echo"):
 * 60 batches of 50 calls of a trivial command (the page's clock ticks in
 * whole milliseconds), reported as one milestone "echo:<ms per call>,…".
 */
export async function runEchoBench(): Promise<void> {
  if (typeof window === 'undefined' || window.__pellBench !== 'echo') return;
  for (let i = 0; i < 100; i++) await invoke('bench_echo', { value: i });
  const out: string[] = [];
  for (let k = 0; k < 60; k++) {
    const t0 = performance.now();
    for (let i = 0; i < 50; i++) await invoke('bench_echo', { value: i });
    out.push(((performance.now() - t0) / 50).toFixed(3));
  }
  benchMarkNow('echo:' + out.join(','));
}

/**
 * Reports a milestone once the article in the preview shows its first image
 * decoded (at once when it has none): the workspace is then shown.
 */
export function benchMarkShown(name: string): void {
  if (!wanted(name)) return;
  const report = () => void invoke('bench_mark', { name }).catch(() => {});
  const started = performance.now();
  const look = () => {
    const body = document.querySelector('.art-host')?.shadowRoot?.querySelector('.art-body');
    if (!body && performance.now() - started < 60000) return void requestAnimationFrame(look);
    const img = body?.querySelector('img');
    if (!img) return report();
    img
      .decode()
      .catch(() => {})
      .then(() => requestAnimationFrame(() => requestAnimationFrame(report)));
  };
  look();
}
