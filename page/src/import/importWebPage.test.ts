// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import { compile } from '../render/compiler';
import type { FetchedArticle } from './article';
import { draftText } from './importWebPage';

function article(patch: Partial<FetchedArticle>): FetchedArticle {
  return { title: '', markdown: '正文。', url: 'https://mp.example.com/s/a', byline: '', publishedTime: '', ...patch };
}

/** What a reader sees of the draft: the compiled heading and quote, and the elements made from page text. */
function shown(text: string): { heading: string; quote: string; html: string; markup: string[] } {
  const html = compile(text).body;
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const markup = Array.from(doc.body.querySelectorAll('h1 *, blockquote *'))
    .filter((el) => el.localName !== 'p' && !(el.localName === 'a' && el.parentElement?.localName === 'p'))
    .map((el) => el.localName);
  for (const el of Array.from(doc.body.querySelectorAll('*'))) {
    for (const attr of Array.from(el.attributes)) if (attr.name.startsWith('on')) markup.push(attr.name);
  }
  return {
    heading: doc.querySelector('h1')?.textContent ?? '',
    quote: doc.querySelector('blockquote')?.textContent?.trim() ?? '',
    html,
    markup,
  };
}

describe('the draft text of an imported page', () => {
  it.each([
    ['markup', '<img src=x onerror=alert(1)>'],
    ['emphasis and links', '*星* _下划_ [链接](https://x.example/) `码`'],
    ['a closing hash run', 'C# 入门 ##'],
    ['an entity', '版权 &copy; 所有'],
    ['a back-slash', 'a\\b'],
  ])('shows a title with %s as the text it is', (_label, title) => {
    const text = draftText(article({ title }), '正文。');
    const view = shown(text);
    expect(view.heading).toBe(title);
    expect(view.markup).toEqual([]);
  });

  it('writes a title from several lines as one heading line', () => {
    const text = draftText(article({ title: '第一行\n\n# 第二行' }), '正文。');
    expect(text.split('\n')[0]).toBe('# 第一行 # 第二行');
    expect(shown(text).heading).toBe('第一行 # 第二行');
  });

  it('shows the byline and the date as text', () => {
    const text = draftText(article({ byline: '<b onclick=x>作者</b> *甲*', publishedTime: '<i>2024-01-02' }), '正文。');
    const view = shown(text);
    expect(view.quote).toBe('来源：mp.example.com · <b onclick=x>作者</b> *甲* · <i>2024-01');
    expect(view.markup).toEqual([]);
    expect(view.html).toContain('<a href="https://mp.example.com/s/a"');
  });

  it.each([
    [
      'a closing parenthesis',
      'https://x.example/a) <img src=x>',
      '<a href="https://x.example/a%29%20%3Cimg%20src=x%3E"',
    ],
    ['a script address', 'javascript:alert(1)', null],
    ['no address', '', null],
  ])('keeps the source line whole for an address with %s', (_label, url, link) => {
    const view = shown(draftText(article({ url, byline: '作者' }), '正文。'));
    expect(view.markup).toEqual([]);
    expect(view.html).not.toContain('href="javascript:');
    if (link) expect(view.html).toContain(link);
    else expect(view.html).not.toContain('<a ');
    expect(view.quote.endsWith('作者')).toBe(true);
  });
});
