// Milestones for the benchmarks. The host asks for them (PELL_BENCH_MARKS sets
// window.__pellBench) and prints each with its monotonic clock; otherwise
// nothing is sent.
import { invoke, uploadBody } from './bridge';
import { bytesToBase64 } from '../common/base64';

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

// The page's own longest stall since its script started (a 10 ms ticker).
let pageStall = 0;

/** Benchmarks: starts measuring the page thread's stalls, reported with "shown". */
export function watchPageStalls(): void {
  if (typeof window === 'undefined' || !window.__pellBench) return;
  let last = performance.now();
  const timer = setInterval(() => {
    const now = performance.now();
    pageStall = Math.max(pageStall, now - last);
    last = now;
  }, 10);
  setTimeout(() => clearInterval(timer), 120000);
}

/**
 * Reports a milestone once the article in the preview shows its first image
 * decoded (at once when it has none): the workspace is then shown.
 */
export function benchMarkShown(name: string): void {
  if (!wanted(name)) return;
  const report = () => {
    void invoke('bench_mark', { name }).catch(() => {});
    benchMarkNow('page-stall:' + Math.round(pageStall));
  };
  const started = performance.now();
  const look = () => {
    const body = document.querySelector('.art-host')?.shadowRoot?.querySelector('.art-body');
    if (!body && performance.now() - started < 60000) return void requestAnimationFrame(look);
    const drawn = () => requestAnimationFrame(() => requestAnimationFrame(report));
    const img = body?.querySelector('img');
    if (!img) return drawn();
    img
      .decode()
      .catch(() => {})
      .then(drawn);
  };
  look();
}

/**
 * Times saving a 30 MB file through `file_save` when the benchmark asks
 * ("save:<path>"): as a request body (how the long image is saved) and as
 * Base64 text in the message. Reported as "save:<body ms>,<Base64 ms>", and
 * the body's upload alone as "save-upload:<ms>".
 */
export async function runSaveBench(): Promise<void> {
  const mode = typeof window === 'undefined' ? '' : (window.__pellBench ?? '');
  if (!mode.startsWith('save:')) return;
  const bytes = new Uint8Array(30 * 1024 * 1024);
  for (let at = 0; at < bytes.length; at += 65536) crypto.getRandomValues(bytes.subarray(at, at + 65536));
  await invoke('file_save', { path: mode.slice(5) + '.warm', data: 'AAAA' });
  // Timed alone, once the window has settled (first render, lazy parts fetched).
  await new Promise((settled) => setTimeout(settled, 3000));
  // As a long image is saved: the bytes as a request body, then file_save.
  let t0 = performance.now();
  const ticket = await uploadBody(bytes);
  const uploaded = performance.now() - t0;
  await invoke('file_save', { path: mode.slice(5), body: ticket });
  const asBody = performance.now() - t0;
  benchMarkNow(`save-upload:${uploaded.toFixed(0)}`);
  // And as Base64 text in the message, for comparison.
  const data = bytesToBase64(bytes);
  t0 = performance.now();
  await invoke('file_save', { path: mode.slice(5), data });
  benchMarkNow(`save:${asBody.toFixed(0)},${(performance.now() - t0).toFixed(0)}`);
}
