import { describe, expect, it } from 'vitest';

import { BUILTIN_THEMES, CLASSIC } from './builtins';
import { buildGuide, classicExample, themeRequestText } from './guide';
import { resolveCustomTheme } from './resolve';

describe('theme guide', () => {
  const guide = buildGuide();

  it('lists exactly the built-in ids in list order as bases', () => {
    const section = guide.split('可选的 base：')[1].split('## ')[0];
    const ids = [...section.matchAll(/^- `([^`]+)`（/gm)].map((m) => m[1]);
    expect(ids).toEqual(BUILTIN_THEMES.map((t) => t.id));
    expect(ids.length).toBe(12);
  });

  it('embeds a classic example that resolves back to classic apart from id and name', () => {
    const fence = guide.split('## 一个完整的内置主题（classic），供比对')[1].split('```json\n')[1].split('\n```')[0];
    expect(fence).toBe(classicExample());
    const value = { ...JSON.parse(fence), id: 'copy-of-classic', name: '复刻' };
    const theme = resolveCustomTheme(value);
    expect(theme).toBeDefined();
    expect({ ...theme!, id: CLASSIC.id, name: CLASSIC.name }).toEqual(CLASSIC);
    expect(Object.keys(JSON.parse(fence))).toEqual(Object.keys(CLASSIC));
  });

  it('has the example file and the section headings', () => {
    const example = guide.split('## 一份主题文件长这样')[1].split('```json\n')[1].split('\n```')[0];
    expect(JSON.parse(example)).toMatchObject({ id: 'celadon', base: 'minimal', heading: { decor: 'numbered' } });
    for (const h of [
      '# PellEditor · 主题文件格式',
      '## base：先继承，再改',
      '## 必填',
      '## 结构：一个主题真正的性格',
      '## 全部字段',
      '## 做主题时注意',
    ])
      expect(guide).toContain(h + '\n');
  });

  it('builds the five-line request', () => {
    expect(themeRequestText({ dir: '/c/themes', guide: '/c/themes/GUIDE.md' }).split('\n')).toEqual([
      '帮我做一个公众号文章主题。',
      '格式、全部字段和一个完整示例都在 /c/themes/GUIDE.md，动手前先读它。',
      '主题文件写到 /c/themes 下面，文件名就是主题的 id（比如 celadon.json）。',
      '存盘我这边预览立刻会变，我看了会告诉你哪儿再改，你改同一个文件就行。',
      '我想要：',
    ]);
  });
});
