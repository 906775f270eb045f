// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import { CLASSIC } from '../themes';
import { compile } from './compiler';
import { FORBIDDEN_TAGS, sanitizeArticleHtml } from './sanitize';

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
