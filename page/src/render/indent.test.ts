// @vitest-environment jsdom
// Boxes of their own (code blocks, tables, images and captions) must not take
// a first-line indent from around them: a list item's negative indent clips
// code lines, "ink"'s paragraph indent puts captions off centre.
import { describe, expect, it } from 'vitest';

import { BUILTIN_THEMES, builtinTheme } from '../themes';
import { compile } from './index';

const IMAGES = { 'images/cat.png': 'data:image/png;base64,Q0FU' };

const IN_LIST = [
  '- 第一项',
  '',
  '  ```python',
  '  def hello(name):',
  '      return name',
  '  ```',
  '',
  '  | 甲 | 乙 |',
  '  | --- | --- |',
  '  | 1 | 2 |',
  '',
  '  ![猫](images/cat.png "一只猫")',
  '',
  '  ![[没有这张.png]]',
  '',
  '1. 有序',
  '',
  '   ```',
  '   plain',
  '   ```',
].join('\n');

const TOP_LEVEL = ['正文第一段。', '', '![猫](images/cat.png "一只猫")', '', '![[没有这张.png]]', ''].join('\n');

/** The text-indent an element gets: its own declaration, else the nearest ancestor's. */
function effectiveIndent(el: Element): string {
  for (let e: Element | null = el; e; e = e.parentElement) {
    const v = (e as HTMLElement).style?.textIndent;
    if (v) return v === '0px' ? '0' : v;
  }
  return '0';
}

function boxes(html: string): { what: string; indent: string }[] {
  const root = document.createElement('div');
  root.innerHTML = html;
  const out: { what: string; indent: string }[] = [];
  for (const code of root.querySelectorAll('pre code')) out.push({ what: 'code line', indent: effectiveIndent(code) });
  for (const cell of root.querySelectorAll('td, th')) out.push({ what: 'table cell', indent: effectiveIndent(cell) });
  for (const img of root.querySelectorAll('img')) {
    const box = img.parentElement!;
    if (box.tagName === 'SPAN') {
      out.push({ what: 'caption box', indent: effectiveIndent(box) });
      out.push({ what: 'caption', indent: effectiveIndent(box.lastElementChild!) });
    } else {
      out.push({ what: 'image', indent: effectiveIndent(img) });
    }
  }
  for (const span of root.querySelectorAll('span')) {
    if (span.textContent?.includes('本地图片库里没有这张图'))
      out.push({ what: 'missing note', indent: effectiveIndent(span) });
  }
  return out;
}

describe('first-line indents', () => {
  it.each(BUILTIN_THEMES.map((t) => [t.id]))(
    '%s: code, tables and images inside list items start at their box',
    (id) => {
      const found = boxes(compile(IN_LIST, builtinTheme(id), IMAGES).body);
      expect(found.map((f) => f.what)).toEqual(expect.arrayContaining(['code line', 'table cell', 'missing note']));
      for (const f of found) expect(f, f.what).toMatchObject({ indent: '0' });
    },
  );

  it.each(BUILTIN_THEMES.map((t) => [t.id]))('%s: captions and the missing-image note are not indented', (id) => {
    const found = boxes(compile(TOP_LEVEL, builtinTheme(id), IMAGES).body);
    expect(found.map((f) => f.what)).toContain('missing note');
    for (const f of found) expect(f, f.what).toMatchObject({ indent: '0' });
  });

  it('"ink" still indents its paragraphs and captions its images', () => {
    const html = compile(TOP_LEVEL, builtinTheme('ink'), IMAGES).body;
    const root = document.createElement('div');
    root.innerHTML = html;
    expect((root.querySelector('p') as HTMLElement).style.textIndent).toBe('2em');
    expect(boxes(html).map((f) => f.what)).toEqual(['caption box', 'caption', 'missing note']);
  });
});
