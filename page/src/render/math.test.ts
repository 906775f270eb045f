// @vitest-environment jsdom
import { beforeAll, describe, expect, it } from 'vitest';

import { compile } from './compiler';
import { loadMath } from './math';
import { sanitizeArticleHtml } from './sanitize';

beforeAll(async () => {
  expect(await loadMath()).toBe(true);
});

const body = (md: string, markers = true) => compile(md, undefined, {}, null, { previewMarkers: markers }).body;
const svgCount = (html: string) => (html.match(/<svg\b/g) ?? []).length;

describe('dollar rules', () => {
  it.each([
    ['prices', '苹果 $5，梨 $6。', 0, '$5，梨 $6'],
    ['a price range', '预算 $5-$10 之间', 0, '$5-$10'],
    ['amounts with spaces', 'between $ 5 and $ 6', 0, '$ 5 and $ 6'],
    ['a closing dollar before a digit', 'from $x$5 on', 0, '$x$5'],
    ['escaped dollars', '写作 \\$E=mc^2\\$ 不是公式', 0, '$E=mc^2$'],
    ['an unbalanced dollar', '只有一个 $x 没有收尾', 0, '$x 没有收尾'],
    ['an inline formula', '质能 $E=mc^2$ 方程', 1, '质能 '],
    ['two inline formulas', '$a$ 与 $b$', 2, ' 与 '],
    ['a formula next to a price', '$x^2$ 值 $5', 1, '值 $5'],
    ['inline display', '行内 $$\\sum_i i$$ 也可以', 1, '行内 '],
    ['a display block', '$$\n\\int_0^1 x\\,dx\n$$', 1, 'text-align:center'],
    ['a one-line display block', '$$ a^2+b^2=c^2 $$', 1, 'overflow-x:auto'],
    ['a math fence', '```math\n\\frac{1}{2}\n```', 1, 'text-align:center'],
    ['dollars in a code span', '代码 `$x$` 原样', 0, '$x$'],
    ['a price before a code span', '价格 $10，`$x$` 原样', 0, '$10，'],
    ['dollars in a code fence', '```sh\necho "$HOME and $x$"\n```', 0, '$HOME'],
    ['a formula inside link text', '[看 $x$ 这里](https://example.com)', 1, 'href="https://example.com"'],
    ['dollars in a link address', '[价格](https://example.com/?a=$5&b=$x$)', 0, 'a=$5'],
  ])('%s', (_name, md, formulas, kept) => {
    const html = body(md);
    expect(svgCount(html)).toBe(formulas);
    expect(html).toContain(kept);
  });

  it('draws inline formulas on the baseline, display ones centred and scrolling sideways', () => {
    const inline = body('文字 $x_1$ 文字');
    expect(inline).toMatch(/<svg style="vertical-align: ?-[\d.]+ex;?"[^>]* width="[\d.]+ex" height="[\d.]+ex"/);
    const display = body('$$\n\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}\n$$');
    expect(display).toMatch(
      /^<section data-line="0" style="[^"]*text-align:center;overflow-x:auto[^"]*"><svg style="max-width:none;/,
    );
  });
});

describe('formula SVG', () => {
  const samples = [
    'E=mc^2',
    '\\frac{-b\\pm\\sqrt{b^2-4ac}}{2a}',
    '\\left(\\begin{matrix}a&b\\\\c&d\\end{matrix}\\right)',
    '\\text{中文} \\mathbb{R} \\color{red}{x} \\overbrace{a+b}^{n}',
    '\\int_0^\\infty e^{-x^2}\\,dx=\\frac{\\sqrt\\pi}{2}',
  ];

  it.each(samples)('%s carries everything inline', (tex) => {
    const html = body('$$\n' + tex + '\n$$');
    expect(html).toMatch(/^<section[^>]*><svg [^>]*>[\s\S]*<\/svg><\/section>$/);
    expect(html).toMatch(/<path d="M/);
    expect(html).not.toMatch(/<use\b|<defs\b|\bclass=|<style\b|<foreignObject|xlink:href|data-mml|data-c=/i);
    // The preview's sanitising keeps the drawing whole.
    expect(sanitizeArticleHtml(html).match(/<path\b/g)?.length).toBe(html.match(/<path\b/g)?.length);
  });

  it('shows a formula that does not parse as its source with a mark, and copies it as source text', () => {
    const md = '错的 $\\frac{1}{$ 公式，和 $\\nosuchmacro$';
    const shown = body(md);
    expect(svgCount(shown)).toBe(0);
    expect(shown).toMatch(
      /<span data-math-error="[^"]+" title="公式有误：[^"]+" style="[^"]*color:#c0392b[^"]*">\$\\frac\{1\}\{\$ ⚠<\/span>/,
    );
    expect(shown).toContain('$\\nosuchmacro$ ⚠');
    const copied = body(md, false);
    expect(copied).toContain('错的 $\\frac{1}{$ 公式，和 $\\nosuchmacro$');
    expect(copied).not.toMatch(/⚠|data-math-error|<span/);
  });

  it('leaves articles without formulas as they were', () => {
    const md = '# 标题\n\n价格 $5 到 $10，`$x$` 原样。\n';
    expect(body(md)).not.toMatch(/<svg|data-math/);
  });
});
