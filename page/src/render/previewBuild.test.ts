import { describe, expect, it } from 'vitest';

import { BENCH_IMAGES, stressArticle } from '../../bench/fixtures';
import { CLASSIC } from '../themes';
import { SAMPLE_ARTICLE } from '../workspace/sampleArticle';
import { compile } from './compiler';
import { articleTitle, removeTitle } from './html';
import { buildPreview, joinUnits, unitHtml } from './previewBuild';

// Articles whose blocks stress the cut: raw HTML open across blocks, a title
// that is not the first block, comments, footnotes, nested containers.
const ARTICLES: [string, string][] = [
  ['the sample article', SAMPLE_ARTICLE],
  ['a stress article with images', stressArticle(4000)],
  ['a raw div open across Markdown blocks', '<div class="box">\n\n段落 *一*\n\n</div>\n\n# 标题\n\n正文'],
  ['a raw div never closed', '前文\n\n<div>\n\n文字\n\n# 标题\n\n后文'],
  ['the title after a paragraph', '前言\n\n# 标题 *强调*\n\n正文\n\n# 第二个一级标题'],
  ['inline HTML and details', 'a <span>b</span> c\n\n<details><summary>s</summary>\n\n内容\n\n</details>\n\n尾'],
  ['a comment across blocks', '<!-- 注释\n\n还在注释里 -->\n\n正文'],
  ['nested lists, quote and table', '- 一\n  - 二\n    1. 三\n\n> 引用\n> - 列表\n\n| a | b |\n|---|---|\n| 1 | 2 |'],
  ['footnotes and links', '# 题\n\n见[链接](https://example.com)[^1]。\n\n[^1]: 脚注'],
  ['an empty article', ''],
];

describe('buildPreview', () => {
  it.each(ARTICLES)('%s: the units join to the shown body byte for byte', (_, text) => {
    for (const linkFootnotes of [false, true]) {
      const article = compile(text, CLASSIC, BENCH_IMAGES, null, { linkFootnotes });
      const shown = buildPreview(text, CLASSIC, BENCH_IMAGES, null, { linkFootnotes });
      expect(joinUnits(shown.units)).toBe(removeTitle(article.body));
      expect(shown.title).toBe(articleTitle(article.body));
      expect(shown.hasImage).toBe(article.hasImage);
      const pasted = buildPreview(text, CLASSIC, BENCH_IMAGES, null, { linkFootnotes, keepTitle: true });
      expect(joinUnits(pasted.units)).toBe(article.body);
      expect(pasted.wrapperOpen + article.body + '</section>').toBe(article.html);
    }
  });

  it('keys a block by its content alone, so blocks that only moved keep their key', () => {
    const tail = '## 小节\n\n段落 **加粗**\n\n![图](images/pic-0.png)';
    const before = buildPreview('# 题\n\n开头\n\n' + tail, CLASSIC, BENCH_IMAGES, null);
    const after = buildPreview('# 题\n\n开头\n\n新加的一段\n\n多一行\n\n' + tail, CLASSIC, BENCH_IMAGES, null);
    const last = (b: typeof before, n: number) => b.units.slice(-n);
    expect(last(after, 3).map((u) => u.key)).toEqual(last(before, 3).map((u) => u.key));
    expect(last(after, 3).map((u) => u.line)).toEqual(last(before, 3).map((u) => u.line + 4));
    // Each unit still reads as its own lines once renumbered.
    for (const unit of after.units) expect(unitHtml(unit)).toContain(`data-line="${unit.line}"`);
  });

  it('keeps raw HTML that leaves an element open in one unit with the blocks it encloses', () => {
    const shown = buildPreview('<div class="box">\n\n段落\n\n</div>\n\n尾', CLASSIC, {}, null);
    const box = shown.units.find((u) => u.key.includes('class="box"'))!;
    expect(box.raw).toBe(true);
    expect(unitHtml(box)).toContain('段落');
    expect(unitHtml(box)).toContain('</div>');
  });
});
