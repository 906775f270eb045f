// Byte-for-byte check of compiled HTML against a stored copy, so speed work on
// the compiler cannot change its output unnoticed. After an intended change of
// output, regenerate with `UPDATE_GOLDEN=1 npx vitest run src/render/compileGolden.test.ts`
// and review the diff of the golden file.
import { readFileSync, writeFileSync } from 'node:fs';
import { beforeAll, describe, expect, it } from 'vitest';
import { builtinTheme, densityScale } from '../themes';
import { BUILTIN_THEMES } from '../themes/builtins';
import { SAMPLE_ARTICLE } from '../workspace/sampleArticle';
import { BENCH_IMAGES } from '../../bench/fixtures';
import { compile, loadHighlighter, stripPreviewMarkers } from './index';

const GOLDEN = new URL('./golden/compile.golden.html', import.meta.url);

const EXTRA = [
  '- [ ] a ☐ ☑',
  '- [x] b',
  '',
  '1. x',
  '',
  '   ```py',
  '   def f():',
  '     pass',
  '   ```',
  '',
  '> [!TIP] 标题',
  '> 内容',
  '',
  '| a | b |',
  '|---|---|',
  '| 1 | 2 |',
  '',
  'foo[^1] and a [link](https://example.com/a) ![alt ☑](images/cover.png "☐ title")',
  '',
  '[^1]: note',
  '',
  '![cap](x.png "t")',
  '',
  '<div data-tip data-line="3" title="☐">raw ☑</div>',
  '',
  '---',
  '',
  '## h2',
  '### h3',
  '',
].join('\n');

interface Case {
  name: string;
  run: () => string;
}

function cases(): Case[] {
  const out: Case[] = [];
  for (const [article, text] of [
    ['sample', SAMPLE_ARTICLE],
    ['extra', EXTRA],
  ] as const) {
    out.push({
      name: `editorial/${article}`,
      run: () => compile(text, builtinTheme('editorial'), BENCH_IMAGES).html,
    });
    out.push({
      name: `dark/${article}/compact/link-footnotes`,
      run: () =>
        compile(text, builtinTheme('dark'), BENCH_IMAGES, densityScale('compact'), { linkFootnotes: true }).html,
    });
    out.push({
      name: `dark/${article}/copy`,
      run: () =>
        stripPreviewMarkers(
          compile(text, builtinTheme('dark'), BENCH_IMAGES, null, { linkFootnotes: true, previewMarkers: false }).html,
        ),
    });
  }
  return out;
}

const SEPARATOR = '\n<!-- ==== ';

function render(): string {
  return cases()
    .map((c) => SEPARATOR + c.name + ' ==== -->\n' + c.run() + '\n')
    .join('');
}

function parse(text: string): Map<string, string> {
  const map = new Map<string, string>();
  for (const part of text.split(SEPARATOR).slice(1)) {
    const head = part.indexOf(' ==== -->\n');
    map.set(part.slice(0, head), part.slice(head + ' ==== -->\n'.length, -1));
  }
  return map;
}

/** Where two strings first differ, with a little context, or null when equal. */
function firstDifference(actual: string, expected: string): string | null {
  if (actual === expected) return null;
  let i = 0;
  while (i < actual.length && i < expected.length && actual[i] === expected[i]) i++;
  return `at ${i}: got ${JSON.stringify(actual.slice(i, i + 80))}, want ${JSON.stringify(expected.slice(i, i + 80))}`;
}

describe('compiled HTML against the golden file', () => {
  let golden = new Map<string, string>();
  beforeAll(async () => {
    expect(await loadHighlighter()).toBe(true);
    if (process.env.UPDATE_GOLDEN) writeFileSync(GOLDEN, render());
    golden = parse(readFileSync(GOLDEN, 'utf8'));
  });

  for (const c of cases()) {
    it(c.name, () => {
      const want = golden.get(c.name);
      expect(want).toBeDefined();
      expect(firstDifference(c.run(), want ?? '')).toBeNull();
    });
  }

  it('copy output without preview markers equals the stripped preview output, in every builtin theme', () => {
    for (const theme of BUILTIN_THEMES) {
      for (const text of [SAMPLE_ARTICLE, EXTRA]) {
        const preview = compile(text, theme, BENCH_IMAGES, null, { linkFootnotes: true }).html;
        const copy = compile(text, theme, BENCH_IMAGES, null, { linkFootnotes: true, previewMarkers: false }).html;
        expect(firstDifference(stripPreviewMarkers(copy), stripPreviewMarkers(preview)), theme.id).toBeNull();
      }
    }
  });
});
