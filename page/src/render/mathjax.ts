// TeX to SVG with MathJax, without a DOM (its lite adaptor), so it runs in
// the page, in a worker and in a bare script engine alike. Loaded on demand.
import { mathjax } from 'mathjax-full/js/mathjax.js';
import { TeX } from 'mathjax-full/js/input/tex.js';
import { SVG } from 'mathjax-full/js/output/svg.js';
import { liteAdaptor } from 'mathjax-full/js/adaptors/liteAdaptor.js';
import { RegisterHTMLHandler } from 'mathjax-full/js/handlers/html.js';
import { AllPackages } from 'mathjax-full/js/input/tex/AllPackages.js';

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);

const tex = new TeX({
  // Packages that fetch code are left out, and so is the one that turns an
  // unknown command into red text: a typo should read as an error.
  packages: AllPackages.filter((p: string) => !['require', 'autoload', 'noundefined'].includes(p)),
  formatError(_jax: unknown, err: Error) {
    throw err;
  },
});
// No font cache: every formula carries its own glyph paths, with no <use>
// pointing into a shared <defs> that WeChat's editor would drop.
const svg = new SVG({ fontCache: 'none' });
const doc = mathjax.document('', { InputJax: tex, OutputJax: svg });

export function texToSvg(source: string, display: boolean): string {
  const node = doc.convert(source, { display });
  return adaptor.innerHTML(node);
}
