import { describe, expect, it } from 'vitest';

import { compile, scanImageRefs } from '../render/index';
import { OLD_SAMPLE_FIRST_LINES, SAMPLE_ARTICLE, isOldSample } from './sampleArticle';

describe('sample article', () => {
  const lines = SAMPLE_ARTICLE.split('\n');

  it('starts with its level-1 title', () => {
    expect(lines[0]).toBe('# AI 时代，我们如何保留自己的生活');
  });

  it.each([
    ['a block quote', /^> [^[]/m],
    ['a level-2 section', /^## \S/m],
    ['a level-3 section', /^### \S/m],
    ['a bullet list', /^- [^[]/m],
    ['the tip callout', /^> \[!tip\] 一个小方法$/m],
    ['inline code', /[^`]`[^`\n]+`[^`]/],
    ['a link', /\[[^\]]+\]\(https:\/\/[^)]+\)/],
    ['a three-column table', /^\| [^|]+ \| [^|]+ \| [^|]+ \|$\n^\| --- \| --- \| --- \|$/m],
    ['bold text', /\*\*[^*]+\*\*/],
    ['a thematic break', /^---$/m],
    ['a closing italic paragraph', /^\*[^*]+\*$/m],
    ['a fenced code block', /^```\w+$/m],
    ['a footnote', /^\[\^1\]: /m],
    ['a highlight', /==[^=]+==/],
    ['the image hint', /拖进编辑器.*⌘V \/ Ctrl\+V/],
  ])('has %s', (_label, pattern) => {
    expect(SAMPLE_ARTICLE).toMatch(pattern);
  });

  it('has two done and two open tasks', () => {
    expect(lines.filter((l) => l.startsWith('- [x] '))).toHaveLength(2);
    expect(lines.filter((l) => l.startsWith('- [ ] '))).toHaveLength(2);
  });

  it('refers to no image, so nothing in a new workspace looks orphaned or broken', () => {
    expect(scanImageRefs(SAMPLE_ARTICLE).size).toBe(0);
  });

  it('renders through the compiler with a table, a footnote and the tip title', () => {
    const { html } = compile(SAMPLE_ARTICLE);
    expect(html).toContain('<table');
    expect(html).toContain('一个小方法');
    expect(html).toContain('示例链接，换成你自己喜欢的资料即可。');
    expect(html).not.toContain('[!tip]');
    expect(html).not.toContain('==重新充电==');
  });

  it.each([
    ['未命名草稿', OLD_SAMPLE_FIRST_LINES[0] + '\n\n正文', true],
    ['未命名草稿', OLD_SAMPLE_FIRST_LINES[1] + '\r', true],
    ['未命名草稿', OLD_SAMPLE_FIRST_LINES[1] + '（改过）\n', false],
    ['别的', OLD_SAMPLE_FIRST_LINES[0] + '\n', false],
    ['未命名草稿', SAMPLE_ARTICLE, false],
  ])('%s starting %j is an old sample: %s', (name, content, old) => {
    expect(isOldSample(name, content)).toBe(old);
  });
});
