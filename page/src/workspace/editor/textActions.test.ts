import { describe, expect, it } from 'vitest';

import { applyEdit, formatEdit, insertEmbeds, insertTable, linePrefix, wrap, type TextEdit } from './textActions';

function run(
  doc: string,
  anchor: number,
  head: number,
  edit: (s: { doc: string; anchor: number; head: number }) => TextEdit,
) {
  const e = edit({ doc, anchor, head });
  const next = applyEdit(doc, e);
  return { text: next, selected: next.slice(Math.min(e.anchor, e.head), Math.max(e.anchor, e.head)), e };
}

describe('wrap', () => {
  it('surrounds a selection and keeps the same text selected', () => {
    const r = run('说 你好 吧', 2, 4, (s) => wrap(s, '**', '**'));
    expect(r.text).toBe('说 **你好** 吧');
    expect(r.selected).toBe('你好');
    expect(r.e.anchor).toBe(4);
    expect(r.e.head).toBe(6);
  });

  it('keeps a backwards selection selected', () => {
    const r = run('abc', 3, 1, (s) => wrap(s, '*', '*'));
    expect(r.text).toBe('a*bc*');
    expect(r.selected).toBe('bc');
  });

  it('without a selection leaves the cursor between the marks', () => {
    const r = run('ab', 1, 1, (s) => wrap(s, '**', '**'));
    expect(r.text).toBe('a****b');
    expect(r.e.anchor).toBe(3);
    expect(r.e.head).toBe(3);
  });

  it('builds a link around the selection', () => {
    const r = run('看这里', 1, 3, (s) => formatEdit('link', s));
    expect(r.text).toBe('看[这里](https://)');
    expect(r.selected).toBe('这里');
  });
});

describe('line prefix', () => {
  it('inserts at the start of the cursor line and puts the cursor after it', () => {
    const r = run('第一行\n第二行', 6, 6, (s) => linePrefix(s, '> '));
    expect(r.text).toBe('第一行\n> 第二行');
    expect(r.e.head).toBe(6);
  });

  it('does not toggle an existing prefix', () => {
    const r = run('- a', 3, 3, (s) => formatEdit('bullet', s));
    expect(r.text).toBe('- - a');
  });

  it('works on the first line and for headings and to-dos', () => {
    expect(run('x', 0, 0, (s) => formatEdit('h3', s)).text).toBe('### x');
    expect(run('x', 1, 1, (s) => formatEdit('todo', s)).text).toBe('- [ ] x');
  });

  it('uses the cursor end of a selection for the line', () => {
    const r = run('a\nb', 0, 3, (s) => linePrefix(s, '## '));
    expect(r.text).toBe('a\n## b');
  });

  it.each([
    ['\nfoo', 0, '# \nfoo', 2],
    ['\nfoo', 1, '\n# foo', 3],
    ['foo', 0, '# foo', 2],
    ['', 0, '# ', 2],
    ['a\n\nb', 2, 'a\n# \nb', 4],
  ])('h1 in %j at %i gives %j', (doc, at, text, cursor) => {
    const r = run(doc, at, at, (s) => formatEdit('h1', s));
    expect(r.text).toBe(text);
    expect(r.e.head).toBe(cursor);
  });
});

describe('insertions', () => {
  it('puts the table template cursor in the first empty body cell', () => {
    const r = run('', 0, 0, insertTable);
    expect(r.text).toBe('\n| 列 1 | 列 2 | 列 3 |\n| --- | --- | --- |\n|  |  |  |\n');
    const line = r.text.split('\n')[3];
    const rowStart = r.text.indexOf(line);
    expect(r.e.head).toBe(rowStart + 2);
    expect(r.text.slice(r.e.head - 2, r.e.head + 2)).toBe('|  |');
  });

  it('inserts code block and divider and moves the cursor after them', () => {
    const code = run('ab', 1, 1, (s) => formatEdit('codeBlock', s));
    expect(code.text).toBe('a\n```ts\n\n```\nb');
    expect(code.e.head).toBe(1 + '\n```ts\n\n```\n'.length);
    const hr = run('', 0, 0, (s) => formatEdit('divider', s));
    expect(hr.text).toBe('\n---\n');
    expect(hr.e.head).toBe(5);
  });

  it('inserts one embed line per stored image, in order, and nothing for none', () => {
    const r = insertEmbeds({ doc: 'x\n', anchor: 2, head: 2 }, ['a.png', 'b 2.png']);
    expect(r && applyEdit('x\n', r)).toBe('x\n![[a.png]]\n![[b 2.png]]\n');
    expect(r?.head).toBe('x\n![[a.png]]\n![[b 2.png]]\n'.length);
    expect(insertEmbeds({ doc: '', anchor: 0, head: 0 }, [])).toBeNull();
  });
});
