// Command-line render benchmark (not a test): `npm run bench:cli` in page/
// after building. Times `pelleditor render` of the 20,000-character stress
// article from start to the written file, against the compile's own time
// (the same compile in Node, highlighter loaded) plus the engine's start (the
// executable up to the loaded core, from its own marks).
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

import { compile, loadHighlighter } from '../src/render/index';
import { builtinTheme, densityScale } from '../src/themes/index';
import { appBinary } from '../e2e/webdriver';
import { BENCH_IMAGES, stressArticle } from './fixtures';

const RUNS = Number(process.argv[2] ?? 7);

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

const root = mkdtempSync(join(tmpdir(), 'pell-cli-bench-'));
const article = stressArticle(20000);
mkdirSync(join(root, 'images'));
for (const [path, dataUrl] of Object.entries(BENCH_IMAGES))
  writeFileSync(join(root, path), Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64'));
writeFileSync(join(root, 'stress.md'), article);
const env = { ...process.env, XDG_CONFIG_HOME: join(root, 'config'), PELL_BENCH_MARKS: '1', DISPLAY: '' };

const wall: number[] = [];
const start: number[] = [];
const launch: number[] = [];
const job: number[] = [];
const compileInJob: number[] = [];
for (let i = 0; i < RUNS; i++) {
  // The host's marks use the same monotonic clock as hrtime.
  const spawned = process.hrtime.bigint();
  const t0 = performance.now();
  const run = spawnSync(
    appBinary(),
    ['render', join(root, 'stress.md'), '--theme', 'classic', '-o', join(root, 'out.html')],
    {
      env,
    },
  );
  wall.push(performance.now() - t0);
  if (run.status !== 0) throw new Error(run.stderr.toString('utf8'));
  const marks = new Map<string, number>();
  for (const m of run.stderr.toString('utf8').matchAll(/^PELL_MARK (\S+) (\d+)$/gm))
    marks.set(m[1], Number(m[2]) / 1e6);
  start.push(marks.get('core-loaded')! - marks.get('main')!);
  launch.push(marks.get('core-loaded')! - Number(spawned) / 1e6);
  job.push(marks.get('rendered')! - marks.get('core-loaded')!);
  const compiled = /^PELL_MARK compile-ms:(\d+) /m.exec(run.stderr.toString('utf8'));
  if (!compiled) throw new Error('no compile-ms mark');
  compileInJob.push(Number(compiled[1]));
}

// The compile's own time: the first compile of the article in a fresh Node
// process (the command line compiles once, cold), and warm.
await loadHighlighter();
const theme = builtinTheme('classic');
const t1 = performance.now();
compile(article, theme, {}, densityScale('standard'));
const cold = performance.now() - t1;
const warm: number[] = [];
for (let i = 0; i < 10; i++) {
  const t = performance.now();
  compile(article, theme, {}, densityScale('standard'));
  warm.push(performance.now() - t);
}
rmSync(root, { recursive: true, force: true });

const ms = (x: number) => x.toFixed(0).padStart(6) + ' ms';
const verdict = (budget: number) => `${ms(budget)}  → ${median(wall) <= budget ? 'within' : 'OVER'}`;
console.log(`article: ${article.length} characters; ${RUNS} runs, medians`);
console.log(`pelleditor render, start to written file  ${ms(median(wall))}`);
console.log(`  process start → core loaded              ${ms(median(launch))}`);
console.log(`    of which engine (main → core loaded)    ${ms(median(start))}`);
console.log(`  render job in JavaScriptCore             ${ms(median(job))}`);
console.log(`    of which the compiles themselves        ${ms(median(compileInJob))}`);
console.log(`compile in Node, first (cold)              ${ms(cold)}`);
console.log(`compile in Node, warm                      ${ms(median(warm))}`);
console.log(`budget 3 × the job's compiles + start      ${verdict(3 * median(compileInJob) + median(launch))}`);
console.log(`stricter: 3 × Node cold compile + engine   ${verdict(3 * cold + median(start))}`);
