// Compile benchmark (not a test): `npm run bench` in page/.
// Prints the median time per compile of a typical article and of a
// 20,000-character stress article: cold (empty highlight cache), unchanged
// (every code block served from the cache) and after a one-character edit.
import { performance } from 'node:perf_hooks';
import { densityScale } from '../src/themes/index';
import { buildImageMap, compile, loadHighlighter } from '../src/render/index';
import { clearHighlightCache } from '../src/render/highlight';
import { builtinTheme } from '../src/themes/index';
import { BENCH_IMAGES, SAMPLE_ARTICLE, stressArticle } from './fixtures';

const WARMUP = 40;
const RUNS = 120;

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

// Prose to edit in the stress article and in the sample article.
const PROSE_ANCHORS = ['这一段是正文', '写公众号最花时间'];

/** Replaces one character of prose; runs cycle through ten variants. */
function edited(text: string, run: number): string {
  const anchor = PROSE_ANCHORS.map((a) => text.indexOf(a)).find((at) => at >= 0);
  if (anchor === undefined) throw new Error('no prose to edit');
  const at = anchor + (run % 5);
  const ch = run % 2 ? '甲' : '乙';
  return text.slice(0, at) + ch + text.slice(at + 1);
}

interface Timing {
  median: number;
  min: number;
}

function measure(run: (i: number) => void): Timing {
  for (let i = 0; i < WARMUP; i++) run(i);
  const times: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    run(i);
    times.push(performance.now() - t0);
  }
  return { median: median(times), min: Math.min(...times) };
}

// "median (fastest)": on a busy machine the fastest run shows the undisturbed cost.
const cell = (t: Timing, width: number) => `${t.median.toFixed(2)} (${t.min.toFixed(2)})`.padStart(width);

if (!(await loadHighlighter())) {
  console.error('highlight.js could not be loaded');
  process.exit(1);
}

const images = buildImageMap(BENCH_IMAGES);
const scale = densityScale('standard');
const articles: [string, string][] = [
  ['sample', SAMPLE_ARTICLE],
  ['stress', stressArticle(20000)],
];

console.log(`runs: ${RUNS} after ${WARMUP} warm-up compiles; theme classic (and dark for the stress article)\n`);
console.log('ms per compile, median (fastest)');
console.log('article          chars        cold          unchanged      one-char edit   chars/ms (unchanged median)');
for (const themeId of ['classic', 'dark']) {
  for (const [name, text] of articles) {
    if (themeId === 'dark' && name === 'sample') continue;
    const theme = builtinTheme(themeId);
    const opts = { linkFootnotes: true };
    const cold = measure(() => {
      clearHighlightCache();
      compile(text, theme, images, scale, opts);
    });
    const unchanged = measure(() => compile(text, theme, images, scale, opts));
    // The edited texts are built outside the timed region.
    const edits = Array.from({ length: 10 }, (_, i) => edited(text, i));
    const edit = measure((i) => compile(edits[i % edits.length], theme, images, scale, opts));
    const label = `${name}/${themeId}`.padEnd(14);
    console.log(
      `${label} ${String(text.length).padStart(7)} ${cell(cold, 14)} ${cell(unchanged, 16)} ${cell(edit, 16)}   ${Math.round(
        text.length / unchanged.median,
      )
        .toString()
        .padStart(8)}`,
    );
  }
}
