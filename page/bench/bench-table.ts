// Reads the "RESULT {json}" lines the benchmarks print (file given, or standard
// input) and prints the summary table of scripts/bench.sh.
import { readFileSync } from 'node:fs';

const text = readFileSync(process.argv[2] ?? 0, 'utf8');
const r: Record<string, Record<string, number>> = {};
for (const line of text.split('\n')) {
  const m = /^RESULT (\{.*\})\s*$/.exec(line);
  if (!m) continue;
  const value = JSON.parse(m[1]) as Record<string, unknown>;
  // Window results are keyed by their part; the compile and vault benches print flat objects.
  if ('compileRatio' in value) r.compile = value as Record<string, number>;
  else if ('floorMs' in value) r.vault = value as Record<string, number>;
  else Object.assign(r, value);
}

const rows: [string, string, string, string][] = [];
const f = (x: number | undefined, d = 0) => (x === undefined || Number.isNaN(x) ? '—' : x.toFixed(d));
const verdict = (ok: boolean | undefined) => (ok === undefined ? '—' : ok ? 'met' : 'not met');
const s = r.startup;
if (s) {
  rows.push([
    'start-up, launch → first drawn main view',
    `${f(s.appMs)} ms vs bare ${f(s.bareMs)} ms = ${f(s.ratio, 2)}×`,
    '—',
    '—',
  ]);
  rows.push([
    'start-up, launch → first painted frame',
    `${f(s.frameMs)} ms vs bare ${f(s.bareMs)} ms = ${f(s.frameRatio, 2)}×`,
    '≤ 1.3×',
    verdict(s.frameRatio <= 1.3),
  ]);
  rows.push([
    'memory, process-tree PSS once drawn',
    `${f(s.appPssMb)} MB vs bare ${f(s.barePssMb)} MB = ${f(s.pssRatio, 2)}×`,
    '—',
    '—',
  ]);
}
for (const [key, label, goal] of [
  ['workspace50', 'open 50 drafts, vault_load answer → drawn', 300],
  ['workspace2000', 'open 2,000 drafts, vault_load answer → drawn', 1000],
] as const) {
  const w = r[key];
  if (w)
    rows.push([
      label,
      `${f(w.openMs)} ms (launch → drawn ${f(w.launchMs)} ms)`,
      `< ${goal} ms`,
      verdict(w.openMs < goal),
    ]);
}
if (r.save)
  rows.push([
    'save a 30 MB long image (file_save, request body)',
    `${f(r.save.saveMs)} ms`,
    '< 1000 ms',
    verdict(r.save.saveMs < 1000),
  ]);
const z = r.sizes;
if (z) {
  // A figure against the 20-draft baseline, with its ratio and the allowed ratio.
  const ratioRow = (what: string, value: number, base: number, unit: string, ratio: number, limit: number) =>
    rows.push([
      what + ' vs 20 drafts',
      `${f(value)} ${unit} vs ${f(base)} ${unit} = ${f(ratio, 2)}×`,
      `≤ ${limit}×`,
      verdict(ratio <= limit),
    ]);
  ratioRow('1,000 drafts + 600 photos: shown', z.photosShownMs, z.smallShownMs, 'ms', z.photosShownRatio, 1.5);
  ratioRow('1,000 drafts + 600 photos: peak PSS', z.photosPssMb, z.smallPssMb, 'MB', z.photosPssRatio, 1.5);
  ratioRow('10,000 drafts: shown', z.manyShownMs, z.smallShownMs, 'ms', z.manyShownRatio, 2);
  rows.push([
    '10,000 drafts: longest main-thread stall',
    `${f(z.manyStallMs)} ms (photos: ${f(z.photosStallMs)} ms; the page's own thread ${f(z.manyPageStallMs)} ms)`,
    '≤ 100 ms',
    verdict(z.manyStallMs <= 100),
  ]);
}
if (r.invoke)
  rows.push([
    'window invoke round trip, median',
    `${f(r.invoke.medianMs, 3)} ms (WebKit's own ${f(r.invoke.floorMedianMs, 3)} ms)`,
    '< 0.5 ms',
    verdict(r.invoke.medianMs < 0.5),
  ]);
if (r.compile) {
  rows.push([
    'compile 20k chars, assembled, vs markdown-it',
    `${f(r.compile.compileMs, 2)} ms vs ${f(r.compile.bareMs, 2)} ms = ${f(r.compile.compileRatio, 2)}×`,
    '≤ 2×',
    verdict(r.compile.compileRatio <= 2),
  ]);
  rows.push([
    'copy path (compile + clean-up) vs markdown-it',
    `${f(r.compile.copyMs, 2)} ms = ${f(r.compile.copyRatio, 2)}×`,
    '≤ 3×',
    verdict(r.compile.copyRatio <= 3),
  ]);
}
if (r.vault)
  rows.push([
    'vault_load 2,000 drafts + answer vs floor',
    `${f(r.vault.loadMs)} ms vs ${f(r.vault.floorMs)} ms = ${f(r.vault.ratio, 2)}×`,
    '≤ 2×',
    verdict(r.vault.ratio <= 2),
  ]);

for (const [key, label] of [
  ['typing100', 'typing, 100 chars: key → second frame'],
  ['typing20000', 'typing, 20,000 chars: key → second frame'],
] as const) {
  const t = r[key];
  if (t)
    rows.push([
      label,
      `${f(t.appMs, 1)} ms vs bare CodeMirror ${f(t.bareMs, 1)} ms = ${f(t.ratio, 2)}×`,
      '≤ 1.2×',
      verdict(t.ratio <= 1.2),
    ]);
}
const long = r.typing20000;
if (long) {
  rows.push([
    'typing, 20,000 chars: last key → preview drawn',
    `median ${f(long.previewMs)} ms, worst ${f(long.previewMaxMs)} ms`,
    '< 100 ms',
    verdict(long.previewMs < 100),
  ]);
  rows.push([
    'held key (30/s), 20,000 chars: late frames',
    `${f(long.holdLateApp)} of ${f(long.holdFramesApp)} (bare CodeMirror ${f(long.holdLateBare)} of ${f(long.holdFramesBare)})`,
    'none',
    verdict(long.holdLateApp === 0),
  ]);
}

const widths = [0, 1, 2, 3].map((i) =>
  Math.max(...rows.map((row) => row[i].length), ['what', 'measured', 'goal', ''][i].length),
);
const line = (cells: string[]) => '| ' + cells.map((c, i) => c.padEnd(widths[i])).join(' | ') + ' |';
console.log(line(['what', 'measured', 'goal', '']));
console.log('|' + widths.map((w) => '-'.repeat(w + 2)).join('|') + '|');
for (const row of rows) console.log(line(row));
