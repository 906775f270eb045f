// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import { BENCH_IMAGES } from '../../bench/fixtures';
import { CLASSIC } from '../themes';
import { BUILTIN_THEMES } from '../themes/builtins';
import { SAMPLE_ARTICLE } from '../workspace/sampleArticle';
import { compile } from './compiler';
import { cleanListsForPaste, clipboardPayload } from './copy';
import { loadHighlighter, stripPreviewMarkers } from './index';
import { FORBIDDEN_TAGS, sanitizeArticleHtml, sanitizeOutgoingHtml } from './sanitize';

describe('sanitizeArticleHtml', () => {
  it.each([
    ['<meta http-equiv="refresh" content="1;url=about:blank">', 'meta'],
    ['<base href="https://example.invalid/">', 'base'],
    ['<link rel="stylesheet" href="https://example.invalid/x.css">', 'link'],
    ['<script>window.x = 1</script>', 'script'],
    ['<iframe src="pell://app/index.html"></iframe>', 'iframe'],
    ['<object data="x.swf"></object>', 'object'],
    ['<embed src="x.swf">', 'embed'],
    ['<form action="https://example.invalid/"><input name="q"></form>', 'form'],
  ])('strips %s', (raw, tag) => {
    const out = sanitizeArticleHtml('<p>前</p>' + raw + '<p>后</p>');
    expect(out).not.toMatch(new RegExp('<' + tag + '[\\s>]', 'i'));
    expect(out).toContain('<p>前</p>');
    expect(out).toContain('<p>后</p>');
  });

  it('covers every forbidden element', () => {
    expect(FORBIDDEN_TAGS.sort()).toEqual(['base', 'embed', 'form', 'iframe', 'link', 'meta', 'object', 'script']);
  });

  it('drops event handlers and script URLs', () => {
    const out = sanitizeArticleHtml('<img src="x.png" onerror="alert(1)"><a href="javascript:alert(1)">a</a>');
    expect(out).not.toMatch(/onerror|javascript:/);
  });

  it('keeps inline styles, style blocks, images and the preview markers', () => {
    const raw =
      '<style>p{color:red}</style><p data-line="3" style="color:#333;text-indent:2em">正文</p>' +
      '<img src="data:image/png;base64,iVBORw0KGgo=" style="max-width:100%"><img src="https://example.invalid/a.png">' +
      '<section data-tip style="padding:8px">提示</section>';
    const out = sanitizeArticleHtml(raw);
    expect(out).toContain('<style>p{color:red}</style>');
    expect(out).toContain('<p data-line="3" style="color:#333;text-indent:2em">正文</p>');
    expect(out).toContain('src="data:image/png;base64,iVBORw0KGgo="');
    expect(out).toContain('src="https://example.invalid/a.png"');
    expect(out).toMatch(/<section data-tip(="")? style="padding:8px">提示<\/section>/);
  });

  it('keeps workspace image addresses and rewrites every picture when asked, srcset dropped', () => {
    const address = 'pell-img://ws/images/a.png?v=1-2';
    expect(sanitizeArticleHtml(`<p><img src="${address}" alt="a"></p>`)).toContain(`src="${address}"`);
    const through = (src: string) => (src.startsWith('http') ? 'pell-img://remote/?u=' + encodeURIComponent(src) : src);
    const out = sanitizeArticleHtml(
      `<img src="https://x.example/a.png" srcset="https://x.example/b.png 2x"><img src="${address}">`,
      { imageSource: through },
    );
    expect(out).toBe(
      `<img src="pell-img://remote/?u=https%3A%2F%2Fx.example%2Fa.png"><img src="${address.replace('&', '&amp;')}">`,
    );
    // The rewrite belongs to that call only.
    expect(sanitizeArticleHtml('<img src="https://x.example/a.png">')).toBe('<img src="https://x.example/a.png">');
  });

  it('is for the preview only: the compiled article keeps raw HTML for copying', () => {
    const html = compile('正文\n\n<meta http-equiv="refresh" content="1;url=about:blank">\n', CLASSIC).html;
    expect(html).toContain('<meta http-equiv="refresh"');
    expect(sanitizeArticleHtml(html)).not.toContain('<meta');
  });
});

// Everything the compiler writes, with harmless raw HTML among it.
const EVERYTHING = [
  '# 标题 ☑',
  '',
  '正文 **粗** *斜* ~~删~~ ==标== `码` [链接](https://example.com/a?b=1&c=2) <kbd>K</kbd>[^1]',
  '',
  '- [ ] 待办',
  '- [x] 完成',
  '',
  '1. 一',
  '   1. 一一',
  '',
  '> [!TIP] 提示',
  '> 内容',
  '',
  '```ts',
  'const a = "<b>" && 1;',
  '```',
  '',
  '| a | b |',
  '|---|:-:|',
  '| 1 | 2 |',
  '',
  '![alt \\*一\\*](images/cover.png "题") ![远](https://example.com/x.png)',
  '',
  '<div data-tip data-line="3" title="☐" style="color:red">raw <span>☑</span></div>',
  '',
  '<section style="padding:4px"><img src="https://example.com/y.png" alt="y"></section>',
  '',
  '[^1]: 注',
  '',
].join('\n');

/** Where two strings first differ, or null when equal. */
function firstDifference(actual: string, expected: string): string | null {
  if (actual === expected) return null;
  let i = 0;
  while (i < actual.length && i < expected.length && actual[i] === expected[i]) i++;
  return `at ${i}: got ${JSON.stringify(actual.slice(i - 40, i + 80))}, want ${JSON.stringify(expected.slice(i - 40, i + 80))}`;
}

describe('what leaves the app', () => {
  const hostile = [
    '<script>alert(1)</script>',
    '<iframe src="javascript:alert(1)"></iframe>',
    '<img src="x.png" onerror="alert(1)">',
    '<meta http-equiv="refresh" content="0;url=https://example.invalid/">',
    '<form action="https://example.invalid/"><input name="q"></form>',
    '<object data="x.swf"></object>',
    '<embed src="x.swf">',
    '<a href="javascript:alert(1)">链</a>',
    '<base href="https://example.invalid/">',
    '<link rel="stylesheet" href="https://example.invalid/x.css">',
    '<svg><script>alert(1)</script></svg>',
    '<p onclick="alert(1)" onmouseover="alert(2)">点</p>',
  ];

  it.each(hostile)('carries no more than the preview shows: %s', (raw) => {
    const html = compile('前\n\n' + raw + '\n\n后\n', CLASSIC).html;
    const outgoing = sanitizeOutgoingHtml(html);
    expect(outgoing).toBe(sanitizeArticleHtml(html));
    const { html: copied } = clipboardPayload(html);
    for (const text of [outgoing, copied]) {
      expect(text).not.toMatch(/<(script|iframe|meta|form|object|embed|base|link)[\s>]/i);
      expect(text).not.toMatch(/\son[a-z]+=|javascript:/i);
      expect(text).toContain('前');
      expect(text).toContain('后');
    }
  });

  // Every theme on the short article, the long sample in two (jsdom sanitises slowly).
  const articles = [
    ...BUILTIN_THEMES.flatMap((theme) => [false, true].map((links) => ({ theme, text: EVERYTHING, links }))),
    ...['classic', 'ink'].map((id) => ({
      theme: BUILTIN_THEMES.find((t) => t.id === id)!,
      text: SAMPLE_ARTICLE,
      links: true,
    })),
  ];
  it('hands an article without active content on byte for byte', { timeout: 120_000 }, async () => {
    expect(await loadHighlighter()).toBe(true);
    for (const { theme, text, links } of articles) {
      const html = compile(text, theme, BENCH_IMAGES, null, { linkFootnotes: links, previewMarkers: false }).html;
      const label = theme.id + (text === SAMPLE_ARTICLE ? ' sample' : '');
      expect(firstDifference(sanitizeOutgoingHtml(html), html), label).toBeNull();
      expect(clipboardPayload(html).html, label).toBe(cleanListsForPaste(stripPreviewMarkers(html)));
    }
  });
});
