import { describe, expect, it } from 'vitest';

import { compile } from './compiler';
import { articleText, blankFrontMatter, findFrontMatter } from './frontMatter';
import { readFrontMatter } from './frontMatterData';

const BODY = '# 正文标题\n\n第一段。\n';

describe('front matter', () => {
  it.each([
    ['none', BODY, null, {}],
    ['empty block', '---\n---\n' + BODY, 2, {}],
    [
      'known keys',
      '---\ntitle: 文首标题\nauthor: 张三\ndescription: 一句话摘要\ncover: images/封面.png\nlink: https://example.com/a\n---\n' +
        BODY,
      7,
      {
        title: '文首标题',
        author: '张三',
        digest: '一句话摘要',
        cover: 'images/封面.png',
        sourceUrl: 'https://example.com/a',
      },
    ],
    ['digest wins over summary', '---\nsummary: 后\ndigest: 先\n---\n' + BODY, 4, { digest: '先' }],
    ['unknown keys only', '---\ntags: [a, b]\ndate: 2024-05-01\n---\n' + BODY, 4, {}],
    ['closing with dots', '---\ntitle: 点号结尾\n...\n' + BODY, 3, { title: '点号结尾' }],
    [
      'CRLF',
      '---\r\ntitle: 换行\r\nauthor: 李四\r\n---\r\n' + BODY.replace(/\n/g, '\r\n'),
      4,
      { title: '换行', author: '李四' },
    ],
    ['a rule later in the text', BODY + '\n---\ntitle: 不是文首\n---\n', null, {}],
    ['no closing fence', '---\ntitle: 没有结尾\n\n' + BODY, null, {}],
    ['a blank line before the fence', '\n---\ntitle: x\n---\n' + BODY, null, {}],
  ])('%s', (_name, text, lines, meta) => {
    const block = findFrontMatter(text);
    expect(block?.lines ?? null).toBe(lines);
    const read = readFrontMatter(text);
    if (lines === null) {
      expect(read).toBeNull();
      expect(blankFrontMatter(text)).toBe(text);
      return;
    }
    expect(read).toEqual({ meta, error: null });
    // The block leaves the article but keeps the line numbers of what follows.
    const blanked = blankFrontMatter(text);
    expect(blanked.split('\n').length).toBe(text.split('\n').length);
    expect(articleText(text).replace(/\r/g, '')).toBe(BODY);
    const html = compile(text).body;
    expect(html).toBe(compile(blanked).body);
    expect(html).not.toMatch(/title:|author:|<hr/);
    expect(html).toMatch(/data-line="\d+"/);
    expect(html).toContain(`data-line="${lines}"`);
  });

  it.each([
    ['an unclosed flow sequence', '---\ntitle: 好\nauthor: [张三\n---\n' + BODY, 3],
    ['a duplicate key', '---\ntitle: a\n\ntitle: b\n---\n' + BODY, 4],
    ['an unclosed quote', '---\ntitle: "没有收尾\n---\n' + BODY, 2],
    ['a bad indent', '---\na: 1\n  b: 2\n---\n' + BODY, 2],
  ])('invalid YAML: %s names the draft line', (_name, text, line) => {
    const read = readFrontMatter(text)!;
    expect(read.meta).toEqual({});
    expect(read.error?.line).toBe(line);
    expect(read.error?.message).not.toBe('');
    // The block still stays out of the article, and nothing is rewritten.
    expect(compile(text).body).not.toMatch(/title:|<hr/);
    expect(findFrontMatter(text)!.yaml).toBe(text.slice(4, text.indexOf('\n---\n') + 1));
  });
});
