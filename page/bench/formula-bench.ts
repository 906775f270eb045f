// Formula benchmark (not a test): `npm run bench:formulas` in page/.
// Loads MathJax, then compiles an article of 100 formulas three times: the
// first compile (MathJax's first use), a second article of 100 other formulas
// (warmed up, nothing cached) and the first again (every formula cached).
import { performance } from 'node:perf_hooks';
import { compile } from '../src/render/index';
import { loadMath } from '../src/render/math';

function article(seed: number): string {
  const parts: string[] = [];
  for (let i = 0; i < 50; i++) {
    const n = seed * 100 + i;
    parts.push(
      `第 ${i} 段，行内 $x_{${n}}^2 + \\alpha_{${n}}$，价格 $${i}。\n\n$$\n\\sum_{k=1}^{${n}} \\frac{k}{${n + 1}}\n$$\n`,
    );
  }
  return parts.join('\n');
}

function timed(run: () => void): number {
  const t0 = performance.now();
  run();
  return performance.now() - t0;
}

const t0 = performance.now();
await loadMath();
const loadMs = performance.now() - t0;
const first = article(1);
const firstMs = timed(() => compile(first));
const other = article(2);
const otherMs = timed(() => compile(other));
const cached: number[] = [];
for (let i = 0; i < 21; i++) cached.push(timed(() => compile(first)));
cached.sort((a, b) => a - b);
const bare = '第 0 段，没有公式。\n\n'.repeat(100);
const bareMs = timed(() => compile(bare));
console.log(
  'RESULT ' +
    JSON.stringify({
      chars: first.length,
      formulas: 100,
      loadMs: +loadMs.toFixed(1),
      firstMs: +firstMs.toFixed(1),
      uncachedMs: +otherMs.toFixed(1),
      cachedMedianMs: +cached[10].toFixed(2),
      sameTextWithoutFormulasMs: +bareMs.toFixed(2),
    }),
);
