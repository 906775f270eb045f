// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import { stressArticle } from '../../bench/fixtures';
import { builtinTheme } from '../themes';
import { BUILTIN_THEMES } from '../themes/builtins';
import { SAMPLE_ARTICLE } from '../workspace/sampleArticle';
import { clipboardPayload, cleanListsForPaste, parseStyle, plainTextOf, removeStyle, styleValue } from './copy';
import { compile } from './index';

const ARTICLE = `# 标题

开头一段。

- 第一项
- 第二项
  - 子项甲
  - 子项乙
- 第三项

1. 一
2. 二

- [x] 做完
- [ ] 没做

\`\`\`js
const a = 1;

  const b = 2;
\`\`\`

> [!tip] 提示
> 内容
`;

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

function copied(themeId: string, md = ARTICLE) {
  const art = compile(md, builtinTheme(themeId), {}, null, {});
  return clipboardPayload(art.html);
}

describe('style attribute helpers', () => {
  it('splits declarations outside quotes and parentheses', () => {
    const decls = parseStyle("font-family:'A;B', serif;background:url(data:image/png;base64,xx);color:red");
    expect(decls.map((d) => d.name)).toEqual(['font-family', 'background', 'color']);
    expect(decls[1].value).toBe('url(data:image/png;base64,xx)');
  });

  it('removes one declaration and keeps the others verbatim', () => {
    const el = parse('<p style="margin:6px 0;text-indent:-1.4em;font-family:Georgia, \'Songti SC\'">x</p>').body
      .firstElementChild!;
    removeStyle(el, 'text-indent');
    expect(el.getAttribute('style')).toBe("margin:6px 0;font-family:Georgia, 'Songti SC'");
    expect(styleValue(el, 'margin')).toBe('6px 0');
  });
});

describe('list clean-up on a compiled "classic" article', () => {
  const { html } = copied('classic');
  const doc = parse(html);
  const lists = Array.from(doc.querySelectorAll('ul, ol'));
  const [bullets, nested, ordered, tasks] = lists;

  it('turns drawn bullets into native ones with each item text in a section', () => {
    expect(styleValue(bullets, 'list-style')).toBe('');
    const items = Array.from(bullets.children);
    expect(items.map((li) => li.tagName)).toEqual(['LI', 'LI', 'LI']);
    for (const li of items) {
      expect(styleValue(li, 'text-indent')).toBe('');
      expect(li.firstElementChild?.tagName).toBe('SECTION');
      expect(li.querySelector(':scope > span')).toBeNull();
      expect(li.querySelector('p')).toBeNull();
    }
    expect(items.map((li) => li.firstElementChild!.textContent)).toEqual(['第一项', '第二项', '第三项']);
    expect(html).not.toContain('•');
    expect(html).not.toContain('text-indent:-');
  });

  it('keeps a nested list after the section inside the same item', () => {
    const second = bullets.children[1];
    expect(Array.from(second.children).map((c) => c.tagName)).toEqual(['SECTION', 'UL']);
    expect(second.children[1]).toBe(nested);
    expect(styleValue(nested, 'list-style')).toBe('');
    expect(Array.from(nested.children).map((li) => li.firstElementChild?.outerHTML)).toEqual([
      '<section>子项甲</section>',
      '<section>子项乙</section>',
    ]);
  });

  it('drops drawn numbers so the native ones show', () => {
    expect(styleValue(ordered, 'list-style')).toBe('');
    expect(ordered.textContent).toBe('一二');
  });

  it('keeps task glyphs with their colours, wrapped in a section', () => {
    expect(styleValue(tasks, 'list-style')).toBe('none');
    const [done, open] = Array.from(tasks.children);
    expect(done.firstElementChild?.tagName).toBe('SECTION');
    const glyph = done.querySelector('section > span')!;
    expect(glyph.textContent).toBe('☑');
    expect(glyph.getAttribute('style')).toBe('color:#d97757;font-weight:700');
    const openGlyph = open.querySelector('section > span')!;
    expect(openGlyph.textContent).toBe('☐');
    expect(openGlyph.getAttribute('style')).toContain('font-weight:400');
  });

  it('leaves no preview markers, classes or ids', () => {
    expect(html).not.toMatch(/data-line|data-tip/);
    expect(doc.querySelector('[class],[id],style')).toBeNull();
  });
});

describe('markers after an HTML-parser round trip', () => {
  it('removes data-tip="" and data-line the text strip cannot see', () => {
    const art = compile('> [!tip] 提示\n> 内容\n', builtinTheme('classic'), {}, null, {});
    // What inlining remote images writes back: a bare attribute gains ="".
    const reparsed = new DOMParser().parseFromString(art.html, 'text/html').body.innerHTML;
    expect(reparsed).toContain('data-tip=""');
    const { html } = clipboardPayload(reparsed);
    expect(html).not.toMatch(/data-line|data-tip/);
    // Raw HTML of the author's own keeps attributes that are not our markers.
    expect(clipboardPayload('<div data-line="x" data-tip="note">a</div>').html).toBe(
      '<div data-line="x" data-tip="note">a</div>',
    );
  });
});

describe('ordered lists with drawn numbers', () => {
  it('keeps a start above 1 when native numbers replace drawn ones', () => {
    for (const id of ['classic', 'cream']) {
      const { html } = copied(id, '3. 三\n4. 四\n');
      const ol = parse(html).querySelector('ol')!;
      expect(ol.getAttribute('start')).toBe('3');
      expect(ol.textContent).toBe('三四');
    }
    expect(parse(copied('classic', '1. 一\n2. 二\n').html).querySelector('ol')!.hasAttribute('start')).toBe(false);
  });
});

describe('themes without drawn markers', () => {
  it('keeps native bullets and still wraps item text', () => {
    const noBullet = { ...builtinTheme('classic'), list: { ordered: 'plain' as const } };
    const art = compile('- a\n- b\n', noBullet, {}, null, {});
    const { html } = clipboardPayload(art.html);
    expect(html).toContain('<li style="margin:6px 0"><section>a</section></li>');
  });

  it('leaves an item without text alone', () => {
    const html = cleanListsForPaste('<ul><li><span style="display:inline-block;width:1.4em">•</span></li></ul>');
    expect(html).toBe('<ul><li></li></ul>');
  });
});

describe('plain-text twin', () => {
  const { text } = copied('classic');

  it('has one line per block and one line per code line', () => {
    const lines = text.split('\n');
    const filled = lines.filter((l) => l !== '');
    expect(filled.slice(0, 7)).toEqual(['标题', '开头一段。', '第一项', '第二项', '子项甲', '子项乙', '第三项']);
    expect(text).toContain('const a = 1;\n\u00a0\n  const b = 2;');
    expect(filled).toContain('☑ 做完');
    expect(filled).toContain('☐ 没做');
    expect(text).not.toMatch(/\n{3,}/);
    expect(text).not.toMatch(/[ \t]\n/);
    expect(text).toBe(text.trim());
  });

  const CHROME = '```python\ndef hello(name):\n    return name\n```\n\n> [!tip] 小提示\n> 每天睡前写三行。\n';
  it.each([['classic'], ['cream'], ['dark'], ['sakura'], ['typewriter']])(
    '%s: no chrome glued to code, the tip title on its own line',
    (id) => {
      const lines = copied(id, CHROME).text.split('\n');
      expect(lines).toContain('def hello(name):');
      expect(lines).toContain('    return name');
      expect(lines.join('\n')).not.toMatch(/PYTHON|●/);
      const title = lines.indexOf('小提示');
      expect(title).toBeGreaterThanOrEqual(0);
      expect(lines.slice(title + 1).find((l) => l !== '')).toBe('每天睡前写三行。');
    },
  );

  // The payload parses once; its text must be what the cleaned HTML reads back as.
  it.each(BUILTIN_THEMES.map((t) => [t.id]))('%s: the text is that of the copied HTML', (id) => {
    for (const md of [ARTICLE, SAMPLE_ARTICLE, stressArticle(6000), CHROME]) {
      const { html, text } = copied(id, md);
      expect(text).toBe(plainTextOf(html));
    }
  });

  it('turns br into line feeds', () => {
    expect(plainTextOf('<p>a<br>b</p><p>c</p>')).toBe('a\nb\nc');
  });
});
