// Compile cost against bare markdown-it (not a test): `npm run bench:compile-ratio`
// in page/. Interleaved rounds in one process, so machine load hits every
// variant alike; medians and their ratios to bare `render()` of the same text.
//
//   bare     markdown-it `render()` with the compiler parser's preset and
//            options, no plugins and no rules of ours
//   compile  the warm compile, its HTML assembled into one flat string
//   copy     the copy path's string work: the copy action's compile
//            (without preview markers), then the marker strips that the
//            copy action and the clipboard payload run
//   output copy  copying a flat string as long as the compiled article into
//            a new one: what any compile that returns one string pays at least
//
// The copy path's remaining steps (remote-image scan, list clean-up and the
// plain-text twin) parse HTML and need a DOM; they are timed separately under
// jsdom, which is far slower than a browser's parser, and reported apart.
// The last line, prefixed "RESULT ", is JSON for scripts that collect figures.
import { performance } from 'node:perf_hooks';
import MarkdownIt from 'markdown-it';
import { builtinTheme, densityScale } from '../src/themes/index';
import { buildImageMap, compile, createParser, loadHighlighter, stripPreviewMarkers } from '../src/render/index';
import { cleanListsForPaste, plainTextOf } from '../src/render/copy';
import { inlineRemoteImages } from '../src/platform/remoteImages';
import { BENCH_IMAGES, stressArticle } from './fixtures';

const args = process.argv.slice(2);
const numArg = (name: string, fallback: number): number => {
  const at = args.indexOf(name);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const WARMUP = numArg('--warmup', 30);
const ROUNDS = Math.max(60, numArg('--rounds', 80));
// jsdom takes seconds per round on the stress article; 0 skips the DOM steps.
const DOM_ROUNDS = numArg('--dom-rounds', 3);

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

// Strings built piece by piece are ropes until something reads them whole; a
// character read makes V8 flatten them, as the preview's first regex does.
let sink = 0;
function flat(s: string): string {
  sink ^= s.charCodeAt(0);
  return s;
}

if (!(await loadHighlighter())) {
  console.error('highlight.js could not be loaded');
  process.exit(1);
}

const text = stressArticle(20000);
const theme = builtinTheme('classic');
const scale = densityScale('standard');
const images = buildImageMap(BENCH_IMAGES);
const options = { linkFootnotes: true };
const copyOptions = { ...options, previewMarkers: false };
const bareMd = new MarkdownIt('default', { ...createParser().options });

// A lower bound for any compile whose output is one string: copying a flat
// string as long as the compiled article (same encoding) into a new one.
const compiled = flat(compile(text, theme, images, scale, options).html);
const outputCopy = () => flat(' ' + compiled);

const variants: [string, () => unknown][] = [
  ['bare', () => flat(bareMd.render(text))],
  ['output copy', outputCopy],
  ['compile', () => flat(compile(text, theme, images, scale, options).html)],
  [
    'copy',
    () => {
      // As the copy action: a compile without the preview's markers, whose strip
      // still catches markers in raw HTML; the clipboard payload strips again.
      const html = stripPreviewMarkers(compile(text, theme, images, scale, copyOptions).html);
      return flat(stripPreviewMarkers(html));
    },
  ],
];

for (let i = 0; i < WARMUP; i++) for (const [, run] of variants) run();
const times = new Map<string, number[]>(variants.map(([name]) => [name, []]));
for (let r = 0; r < ROUNDS; r++) {
  // Rotate the order so no variant always runs right after the same one.
  for (let k = 0; k < variants.length; k++) {
    const [name, run] = variants[(r + k) % variants.length];
    const t0 = performance.now();
    run();
    times.get(name)!.push(performance.now() - t0);
  }
}
const med = (name: string) => median(times.get(name)!);
// Neighbouring runs see the same load, so ratios taken per round are steadier.
const pairedRatio = (name: string) => median(times.get(name)!.map((t, i) => t / times.get('bare')![i]));
const min = (name: string) => Math.min(...times.get(name)!);
const bareMs = med('bare');
const compileMs = med('compile');
const copyMs = med('copy');

// DOM steps of the copy path, under jsdom.
// jsdom ships no type declarations; only its window's DOMParser is used.
const { JSDOM } = (await import('jsdom' as string)) as {
  JSDOM: new (html: string) => { window: { DOMParser: unknown } };
};
(globalThis as { DOMParser?: unknown }).DOMParser = new JSDOM('').window.DOMParser;
const stripped = stripPreviewMarkers(compile(text, theme, images, scale, copyOptions).html);
const domStep = async () => {
  const { html } = await inlineRemoteImages(stripped);
  const cleaned = cleanListsForPaste(stripPreviewMarkers(html));
  return plainTextOf(cleaned).length;
};
const domTimes: number[] = [];
for (let i = 0; i < (DOM_ROUNDS > 0 ? DOM_ROUNDS + 1 : 0); i++) {
  const t0 = performance.now();
  await domStep();
  if (i >= 1) domTimes.push(performance.now() - t0);
}
const domMs = DOM_ROUNDS > 0 ? median(domTimes) : NaN;

console.log(
  `stress article: ${text.length} chars → ${compiled.length} chars of HTML; theme classic, standard density, link footnotes`,
);
console.log(`${ROUNDS} interleaved rounds after ${WARMUP} warm-up rounds\n`);
console.log('variant        median ms   fastest ms   × bare   × bare per round (median)');
for (const name of ['bare', 'compile', 'copy', 'output copy']) {
  console.log(
    name.padEnd(12) +
      med(name).toFixed(3).padStart(12) +
      min(name).toFixed(3).padStart(13) +
      (med(name) / bareMs).toFixed(2).padStart(9) +
      pairedRatio(name).toFixed(2).padStart(11),
  );
}
if (DOM_ROUNDS > 0)
  console.log(
    `\ncopy DOM steps under jsdom (remote-image scan, list clean-up, plain text): ${domMs.toFixed(1)} ms median of ${DOM_ROUNDS}, ${(domMs / bareMs).toFixed(1)}× bare (not in the ratios)`,
  );
const round = (x: number, d: number) => Number(x.toFixed(d));
console.log(
  'RESULT ' +
    JSON.stringify({
      bareMs: round(bareMs, 3),
      compileMs: round(compileMs, 3),
      copyMs: round(copyMs, 3),
      compileRatio: round(compileMs / bareMs, 3),
      copyRatio: round(copyMs / bareMs, 3),
      compileRatioPerRound: round(pairedRatio('compile'), 3),
      copyRatioPerRound: round(pairedRatio('copy'), 3),
      outputCopyMs: round(med('output copy'), 3),
      ...(DOM_ROUNDS > 0 ? { domJsdomMs: round(domMs, 2) } : {}),
    }),
);
if (sink === -1) console.log('');
process.exit(0);
