// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import { CHANGELOG } from './changelog';
import { changelogHtml } from './changelogHtml';

describe('changelog as HTML', () => {
  it('renders headings, lists and code of the built-in changelog', () => {
    const box = document.createElement('div');
    box.innerHTML = changelogHtml(CHANGELOG);
    expect(box.querySelector('h2')?.textContent).toBe('0.1.3 · 2026-09-21');
    expect(box.querySelectorAll('h2')).toHaveLength(3);
    expect(box.querySelectorAll('li').length).toBeGreaterThan(8);
    expect(box.textContent).not.toMatch(/^#|\n- /m);
  });

  it.each([
    ['raw HTML', '- <img src=x onerror=alert(1)> 与 <script>alert(1)</script>', /<img|<script/],
    ['a script address', '[点我](javascript:alert(1))', /href="javascript/i],
  ])('never lets %s through as markup', (_name, source, bad) => {
    const html = changelogHtml(source);
    expect(html).not.toMatch(bad);
  });

  it('keeps inline code and web links', () => {
    expect(changelogHtml('用 `.md` 文件，见 [发布页](https://example.com/r)')).toBe(
      '<p>用 <code>.md</code> 文件，见 <a href="https://example.com/r">发布页</a></p>\n',
    );
  });
});
