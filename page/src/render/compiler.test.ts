import { beforeAll, describe, expect, it } from 'vitest';
import { BUILTIN_THEMES, builtinTheme, densityScale, resolveCustomTheme } from '../themes';
import type { Theme } from '../themes';
import {
  articleTitle,
  buildImageMap,
  compile,
  highlighterReady,
  loadHighlighter,
  removeTitle,
  stripPreviewMarkers,
} from './index';

const SANS =
  "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, 'PingFang SC', 'Hiragino Sans GB', 'Microsoft YaHei', sans-serif";
const SERIF = "Georgia, 'Songti SC', 'SimSun', 'Times New Roman', serif";
const MONO = "ui-monospace, 'SF Mono', Menlo, Consolas, 'Liberation Mono', monospace";

const IMAGES = {
  'images/cat.png': 'data:image/png;base64,Q0FU',
  'cat.png': 'data:image/png;base64,Q0FU',
  'photos/猫 咪.png': 'data:image/png;base64,TUlV',
};

const theme = (id: string): Theme => builtinTheme(id);
const custom = (extra: Record<string, unknown>): Theme => resolveCustomTheme({ id: 'x', name: 'x', ...extra })!;
const body = (md: string, t?: Theme | string) => compile(md, typeof t === 'string' ? theme(t) : t, IMAGES).body;

// classic building blocks, written out from the style rules
const P = `font-family:${SANS};font-size:16px;line-height:1.75`;
const TOP_P = `<p data-line="0" style="${P};color:#2b2b2b;margin:0 0 16px">`;
const INLINE_P = `<p style="${P};color:inherit;margin:0;display:inline">`;
const BULLET = '<span style="display:inline-block;width:1.4em;text-indent:0;color:#d97757">•</span>';
const OWN_UL = `<ul style="${P};color:#2b2b2b;padding-left:26px;margin:0 0 16px;list-style:none">`;
const CODE_LINE = `<code style="display:block;font-family:${MONO};font-size:14px;line-height:1.6;color:inherit;white-space:pre">`;
const PRE = `<pre data-line="0" style="background:#f7f5f0;color:#2b2823;border-radius:6px;padding:14px 16px;overflow-x:auto;margin:0 0 16px;font-family:${MONO};font-size:14px;line-height:1.6">`;
const TH =
  '<th style="border:1px solid #e5e3dc;padding:8px 12px;text-align:left;font-weight:700;background:#f4f1ec;color:#26231e">';
const TD = '<td style="border:1px solid #e5e3dc;padding:8px 12px">';
const MISSING =
  '<span style="display:block;border:1px dashed #e5e3dc;border-radius:8px;padding:12px 14px;color:#8a867e;font-size:13px;margin:16px auto">';
const MISSING_TEXT = ' — 本地图片库里没有这张图，把图片文件拖进左侧编辑器即可</span>';
const QUOTE_P = (line: number, text: string) =>
  `<p data-line="${line}" style="${P};color:inherit;margin:0">${text}</p>`;

describe('classic golden output', () => {
  it.each<[string, string, string]>([
    [
      'a heading that opens the article',
      '# 标题',
      `<h1 data-line="0" style="font-family:${SERIF};font-weight:700;color:#1a1a1a;font-size:28px;line-height:1.4;margin-top:0;margin-bottom:12px;letter-spacing:0.5px">标题</h1>`,
    ],
    [
      'a later heading',
      '文\n\n#### 小节',
      `${TOP_P}文</p><h4 data-line="2" style="font-family:${SERIF};font-weight:700;color:#1a1a1a;font-size:19px;line-height:1.4;margin-top:28px;margin-bottom:12px;letter-spacing:0.5px">小节</h4>`,
    ],
    [
      'inline elements',
      '**粗** *斜* ~~删~~ ==亮== `a<b>&"` [链](http://x.com/?a=1&b=2 "t")',
      `${TOP_P}<strong style="font-weight:700;color:inherit">粗</strong> <em style="font-style: italic;">斜</em> ` +
        `<del style="color:#a6a29a">删</del> <mark style="background:#fff3c4;color:#4a3a10;border-radius:3px;padding:1px 4px">亮</mark> ` +
        `<code style="background:#f4f1ec;color:#26231e;border-radius:4px;padding:2px 5px;font-family:${MONO};font-size:0.9em">a&lt;b&gt;&amp;&quot;</code> ` +
        `<a href="http://x.com/?a=1&amp;b=2" target="_blank" rel="noopener noreferrer" style="color:#d97757;text-decoration:underline;word-break:break-all">链</a></p>`,
    ],
    ['escaped text', 'a < b & "c"', `${TOP_P}a &lt; b &amp; &quot;c&quot;</p>`],
    [
      'a tight bullet list',
      '- 一\n- 二',
      `${OWN_UL}<li data-line="0" style="margin:6px 0;text-indent:-1.4em">${BULLET}${INLINE_P}一</p></li>` +
        `<li data-line="1" style="margin:6px 0;text-indent:-1.4em">${BULLET}${INLINE_P}二</p></li></ul>`,
    ],
    [
      'an ordered list starting at 3',
      '3. 甲\n4. 乙',
      `<ol style="${P};color:#2b2b2b;padding-left:26px;margin:0 0 16px;list-style:none">` +
        `<li data-line="0" style="margin:6px 0;text-indent:-1.8em"><span style="display:inline-block;width:1.8em;text-indent:0;color:#d97757;font-weight:700">3.</span>${INLINE_P}甲</p></li>` +
        `<li data-line="1" style="margin:6px 0;text-indent:-1.8em"><span style="display:inline-block;width:1.8em;text-indent:0;color:#d97757;font-weight:700">4.</span>${INLINE_P}乙</p></li></ol>`,
    ],
    [
      'a loose item with two paragraphs',
      '- 甲\n\n  乙',
      `${OWN_UL}<li data-line="0" style="margin:6px 0;text-indent:-1.4em">${BULLET}` +
        `<p data-line="0" style="${P};color:inherit;margin:0;display:inline">甲</p>` +
        `<p data-line="2" style="${P};color:inherit;margin:0;text-indent:0">乙</p></li></ul>`,
    ],
    [
      'a nested list',
      '- 甲\n  - 乙',
      `${OWN_UL}<li data-line="0" style="margin:6px 0;text-indent:-1.4em">${BULLET}${INLINE_P}甲</p>` +
        `<ul style="${P};color:#2b2b2b;padding-left:26px;margin:0;list-style:none">` +
        `<li data-line="1" style="margin:6px 0;text-indent:-1.4em">${BULLET}${INLINE_P}乙</p></li></ul></li></ul>`,
    ],
    [
      'a task list',
      '- [ ] 待办\n- [x] 完成',
      `<ul style="${P};color:#2b2b2b;padding-left:8px;margin:0 0 16px;list-style:none">` +
        '<li data-line="0" style="margin:6px 0"><span style="color:#a6a29a;font-weight:400">☐</span> 待办</li>' +
        '<li data-line="1" style="margin:6px 0"><span style="color:#d97757;font-weight:700">☑</span> 完成</li></ul>',
    ],
    [
      'a quote',
      '> 引用',
      '<blockquote data-line="0" style="border-left:4px solid #d97757;background:#faf6f2;border-radius:0 6px 6px 0;padding:12px 16px;color:#4a4a45;margin:20px 0">' +
        `${QUOTE_P(0, '引用')}</blockquote>`,
    ],
    [
      'a tip callout with a title',
      '> [!TIP] 小心 -- 台阶\n> 正文',
      '<blockquote data-tip data-line="0" style="border-left:4px solid #d97757;background:#f2efe8;color:#4a4a45;border-radius:0 10px 10px 0;padding:14px 16px;margin:20px 0">' +
        `<span style="display:block;font-weight:700;color:#d97757;margin-bottom:8px">小心 -- 台阶</span>${QUOTE_P(1, '正文')}</blockquote>`,
    ],
    [
      'a tip callout without a title',
      '> [!tip]\n> 正文',
      '<blockquote data-tip data-line="0" style="border-left:4px solid #d97757;background:#f2efe8;color:#4a4a45;border-radius:0 10px 10px 0;padding:14px 16px;margin:20px 0">' +
        `${QUOTE_P(1, '正文')}</blockquote>`,
    ],
    [
      'a tip marker on a later quote line',
      '> 正文\n> [!tip] 晚了\n',
      '<blockquote data-line="0" style="border-left:4px solid #d97757;background:#faf6f2;border-radius:0 6px 6px 0;padding:12px 16px;color:#4a4a45;margin:20px 0">' +
        `${QUOTE_P(0, '正文')}<!--TIP:晚了-->\n</blockquote>`,
    ],
    [
      'another callout kind',
      '> [!note] 注意\n> 正文',
      '<blockquote data-line="0" style="border-left:4px solid #d97757;background:#faf6f2;border-radius:0 6px 6px 0;padding:12px 16px;color:#4a4a45;margin:20px 0">' +
        `${QUOTE_P(0, '[!note] 注意正文')}</blockquote>`,
    ],
    [
      'a fenced block without language and with blank lines',
      '```\n<a>&\n\n  \n  b\n```',
      `${PRE}${CODE_LINE}&lt;a&gt;&amp;</code>${CODE_LINE}&nbsp;</code>${CODE_LINE}&nbsp;</code>${CODE_LINE}  b</code></pre>`,
    ],
    ['an indented code block', '    x < y', `${PRE}${CODE_LINE}x &lt; y</code></pre>`],
    ['a divider', '---', '<hr style="border:none;border-top:1px solid #e5e3dc;margin:28px 0" />'],
    [
      'a table',
      '| a | b |\n|---|--:|\n| 1 | 2 |\n| 3 | 4 |',
      `<table style="font-family:${SANS};font-size:15px;line-height:1.75;color:#2b2b2b;border-collapse:collapse;width:100%;margin:0 0 16px">` +
        `<thead><tr>${TH}a</th>\n${TH}b</th>\n</tr>\n</thead><tbody>\n` +
        `<tr>${TD}1</td>\n${TD}2</td>\n</tr>\n<tr>${TD}3</td>\n${TD}4</td>\n</tr>\n</tbody>\n</table>\n`,
    ],
    [
      'a block image',
      '![猫](images/cat.png)',
      `${TOP_P}<img src="data:image/png;base64,Q0FU" alt="猫" style="max-width:100%;border-radius:8px;display:block;margin:16px auto" /></p>`,
    ],
    [
      'an inline image without alt text',
      '看 ![](cat.png "标 题") 这里',
      `${TOP_P}看 <img src="data:image/png;base64,Q0FU" alt="cat.png" title="标 题" style="max-width:100%;border-radius:8px;display:inline-block;vertical-align:middle" /> 这里</p>`,
    ],
    [
      'a remote image',
      '![远](https://x.com/a.png)',
      `${TOP_P}<img src="https://x.com/a.png" alt="远" style="max-width:100%;border-radius:8px;display:block;margin:16px auto" /></p>`,
    ],
    ['a missing image', '![狗](images/%E7%8B%97.png)', `${TOP_P}${MISSING}images/狗.png${MISSING_TEXT}</p>`],
    ['an image without source', '![空]()', `${TOP_P}</p>`],
    [
      'an embed',
      '![[photos/猫 咪.png]]',
      `${TOP_P}<img src="data:image/png;base64,TUlV" alt="photos/猫 咪.png" style="max-width:100%;border-radius:8px;display:block;margin:16px auto" /></p>`,
    ],
    ['a missing embed', '![[没有.png|300]]', `${TOP_P}${MISSING}没有.png|300${MISSING_TEXT}</p>`],
    [
      'an image whose destination has spaces',
      '![ ](photos/猫 咪.png "t")',
      `${TOP_P}<img src="data:image/png;base64,TUlV" alt=" " title="t" style="max-width:100%;border-radius:8px;display:block;margin:16px auto" /></p>`,
    ],
    [
      'footnotes referenced twice',
      '甲[^n]乙[^n]\n\n[^n]: 注 *一*',
      `${TOP_P}甲<sup style="font-size:0.72em;line-height:1;color:#d97757">[1]</sup>乙<sup style="font-size:0.72em;line-height:1;color:#d97757">[1]</sup></p>` +
        '<section style="margin-top:36px;padding-top:14px;border-top:1px solid #e5e3dc">' +
        '<p style="margin:3px 0;font-size:12px;line-height:1.6;color:#8a867e"><span style="color:#d97757;font-weight:700;margin-right:4px">[1]</span> 注 <em style="font-style: italic;">一</em></p></section>',
    ],
    ['raw HTML', '<div class="x">raw</div>', '<div class="x">raw</div>'],
  ])('%s', (_label, md, want) => {
    expect(body(md)).toBe(want);
  });

  it('wraps the body in the article section', () => {
    const r = compile('文', undefined, {});
    expect(r.html).toBe(
      `<section style="font-family:${SANS};font-size:16px;line-height:1.75;color:#2b2b2b;word-break:break-word">${r.body}</section>`,
    );
  });

  it('writes a line feed only in table parts and raw HTML', () => {
    const md = '# a\n\n- b\n\n> c\n\n```\nd\ne\n```\n\n---\n\n文\n字[^1]\n\n[^1]: 注\n';
    expect(body(md)).not.toContain('\n');
  });
});

describe('soft breaks', () => {
  it.each<[string, string]>([
    ['中文\n中文', '中文中文'],
    ['English\nline', 'English line'],
    ['中文\nEnglish', '中文 English'],
    ['English\n中文', 'English 中文'],
    ['好，\n“引”', '好，“引”'],
    ['……\n——', '……——'],
    ['a\n: b', 'a: b'],
    ['甲\n：乙', '甲：乙'],
    ['1\n2', '1 2'],
    ['中\n`code`', '中 <code'],
    ['中\n**粗**', '中<strong'],
    ['**粗**\n中', '</strong>中'],
    ['中  \n文', '中<br>文'],
    ['中\\\n文', '中<br>文'],
  ])('%j', (md, want) => {
    expect(body(md)).toContain(want);
  });
});

describe('heading decorations', () => {
  const h2 = (html: string) => html.slice(html.indexOf('<h2'), html.indexOf('</h2>') + 5);

  it.each<[string, Theme, string]>([
    [
      'marker (sakura)',
      theme('sakura'),
      ';letter-spacing:0.3px"><span data-decor style="color:#d9628a;margin-right:8px">❁</span>A</h2>',
    ],
    [
      'marker "#" (typewriter)',
      theme('typewriter'),
      '"><span data-decor style="color:#8a5a2b;margin-right:8px">#</span>A</h2>',
    ],
    [
      'marker default glyph',
      custom({ heading: { decor: 'marker' } }),
      '"><span data-decor style="color:#d97757;margin-right:8px">▍</span>A</h2>',
    ],
    [
      'center-rule (ink)',
      theme('ink'),
      ';letter-spacing:1.5px;text-align:center"><span style="display:inline-block;border-bottom:2px solid #4a6b52;padding-bottom:7px">A</span></h2>',
    ],
    ['band (cream)', theme('cream'), ';background:rgba(224,137,26,.12);padding:4px 10px;border-radius:6px">A</h2>'],
    [
      'band without accentSoft',
      custom({ heading: { decor: 'band' } }),
      ';background:rgba(217,119,87,.12);padding:4px 10px;border-radius:6px">A</h2>',
    ],
    [
      'left-bar (indigo)',
      theme('indigo'),
      ';letter-spacing:0.2px;border-left:4px solid #3f6ecc;padding-left:12px">A</h2>',
    ],
    [
      'rule (graphite)',
      theme('graphite'),
      ';border-bottom:3px solid #e8a33d;padding-bottom:8px;display:inline-block">A</h2>',
    ],
    [
      'underline',
      custom({ heading: { decor: 'underline' } }),
      ';letter-spacing:0.5px;border-bottom:2px solid #d97757;padding-bottom:6px">A</h2>',
    ],
    [
      'boxed',
      custom({ heading: { decor: 'boxed' } }),
      ';border:2px solid #d97757;padding:6px 14px;border-radius:4px;display:inline-block">A</h2>',
    ],
    [
      'accent-bar',
      custom({ heading: { decor: 'accent-bar' } }),
      ';margin-bottom:12px;letter-spacing:0.5px;border-top:3px solid #d97757;padding-top:10px">A</h2>',
    ],
    [
      'centred without decoration',
      custom({ heading: { align: 'center' } }),
      ';letter-spacing:0.5px;text-align:center">A</h2>',
    ],
    ['none (classic)', theme('classic'), ';margin-top:28px;margin-bottom:12px;letter-spacing:0.5px">A</h2>'],
  ])('%s', (_label, t, tail) => {
    expect(h2(body('x\n\n## A', t)).endsWith(tail)).toBe(true);
  });

  it('gives the opening heading no top margin and no accent bar', () => {
    const html = body('## A\n\n## B', custom({ heading: { decor: 'accent-bar' } }));
    expect(html).toContain('margin-top:0;margin-bottom:12px;letter-spacing:0.5px">A</h2>');
    expect(html).toContain(
      'margin-top:28px;margin-bottom:12px;letter-spacing:0.5px;border-top:3px solid #d97757;padding-top:10px">B</h2>',
    );
  });

  it('numbers only h2 headings and restarts in every compile', () => {
    const num = (n: string) =>
      `<span data-decor style="color:#c43a2d;font-weight:700;margin-right:10px;letter-spacing:0.02em">${n}</span>`;
    const md = '## 一\n\n### 不编号\n\n## 二\n\n' + Array.from({ length: 8 }, (_, i) => `## h${i + 3}`).join('\n\n');
    for (let round = 0; round < 2; round++) {
      const html = body(md, 'editorial');
      expect(html).toContain(`${num('01')}一</h2>`);
      expect(html).toContain(`">不编号</h3>`);
      expect(html).toContain(`${num('02')}二</h2>`);
      expect(html).toContain(`${num('10')}h10</h2>`);
      expect(html.match(/letter-spacing:0\.02em/g)).toHaveLength(10);
    }
  });

  it('uses the h3 size for a level the theme has no size for', () => {
    const t = {
      ...theme('classic'),
      headingSizes: { ...theme('classic').headingSizes, h5: undefined },
    } as unknown as Theme;
    expect(body('##### A', t)).toContain('font-size:21px');
  });
});

describe('quote shapes', () => {
  it.each<[string, string, string]>([
    [
      'editorial',
      '> 引',
      `<blockquote data-line="0" style="border-top:2px solid #c43a2d;border-bottom:2px solid #c43a2d;padding:18px 4px;text-align:center;font-size:18px;color:#6b4a3f;margin:26px 0;font-style:italic;font-family:Georgia, 'Songti SC', serif;line-height:1.8">` +
        `<p data-line="0" style="font-family:${SANS};font-size:18.24px;line-height:1.9;color:inherit;margin:0;text-align:center">引</p></blockquote>`,
    ],
    [
      'midnight',
      '> 引',
      '<blockquote data-line="0" style="border-top:2px solid #61b6f2;border-bottom:2px solid #61b6f2;padding:18px 4px;text-align:center;font-size:18.24px;color:#aab6c8;margin:22px 0">' +
        `<p data-line="0" style="font-family:${SANS};font-size:18.24px;line-height:1.85;color:inherit;margin:0;text-align:center">引</p></blockquote>`,
    ],
    [
      'ink',
      '> 引',
      '<blockquote data-line="0" style="padding:0 4px;color:#55584f;margin:26px 0;font-style:italic">' +
        '<span style="display:block;color:#4a6b52;font-size:26.4px;line-height:1;margin-bottom:4px">「</span>' +
        `<p data-line="0" style="${SERIF_P('16.5px', '1.95')};color:inherit;margin:0">引</p>` +
        '<span style="display:block;color:#4a6b52;font-size:26.4px;line-height:1;text-align:right;margin-top:4px">」</span></blockquote>',
    ],
    [
      'night-sakura',
      '> 引',
      '<blockquote data-line="0" style="padding:0 4px;color:#bcb0c0;margin:24px 0;font-style:italic">' +
        '<span style="display:block;color:#e07a9f;font-size:25.6px;line-height:1;margin-bottom:4px">『</span>' +
        `<p data-line="0" style="font-family:${SANS};font-size:16px;line-height:1.9;color:inherit;margin:0">引</p>` +
        '<span style="display:block;color:#e07a9f;font-size:25.6px;line-height:1;text-align:right;margin-top:4px">』</span></blockquote>',
    ],
    [
      'cream',
      '> 引',
      '<blockquote data-line="0" style="background:#ffffff;border-radius:14px;padding:16px 20px;color:#6b553a;margin:22px 0;box-shadow:0 3px 14px rgba(160,110,40,.12)">' +
        `<p data-line="0" style="font-family:${SANS};font-size:16px;line-height:1.9;color:inherit;margin:0">引</p></blockquote>`,
    ],
    [
      'dark',
      '> [!tip] 提示\n> 引',
      '<blockquote data-tip data-line="0" style="border-left:3px solid #4ade80;background:rgba(74,222,128,.08);color:#a8b8a3;border-radius:0 10px 10px 0;padding:14px 16px;margin:22px 0;box-shadow:inset 0 0 0 1px rgba(74,222,128,.10)">' +
        '<span style="display:block;font-weight:700;color:#4ade80;margin-bottom:8px">提示</span>' +
        `<p data-line="1" style="font-family:${SANS};font-size:16px;line-height:1.85;color:inherit;margin:0">引</p></blockquote>`,
    ],
  ])('%s', (id, md, want) => {
    expect(body(md, id)).toBe(want);
  });

  it('opens with a big mark when asked, never for brackets', () => {
    const mark =
      '<span style="font-family:Georgia, serif;font-size:26px;line-height:0;color:#d97757;margin-right:6px;vertical-align:-4px">“</span>';
    expect(body('> 引', custom({ quote: { bigMark: true } }))).toContain(`margin:20px 0">${mark}<p`);
    expect(body('> 引', custom({ base: 'ink', quote: { bigMark: true } }))).not.toContain(
      'Georgia, serif;font-size:26px',
    );
  });

  it('uses a tip title colour from the theme', () => {
    expect(body('> [!tip] 提示', 'indigo')).toContain(
      '<span style="display:block;font-weight:700;color:#2f58ad;margin-bottom:8px">提示</span>',
    );
  });

  it('keeps a pull quote size for paragraphs nested in lists inside it', () => {
    expect(body('> - a\n>\n>   b', 'editorial')).toContain(
      `<p data-line="2" style="font-family:${SANS};font-size:18.24px;line-height:1.9;color:inherit;margin:0;text-indent:0;text-align:center">b</p>`,
    );
  });
});

function SERIF_P(size: string, line: string) {
  return `font-family:${SERIF};font-size:${size};line-height:${line}`;
}

describe('dividers', () => {
  it.each<[string, string]>([
    ['classic', '<hr style="border:none;border-top:1px solid #e5e3dc;margin:28px 0" />'],
    ['minimal', '<hr style="border:none;border-top:1px solid #e0e0e0;margin:32px auto;width:15%" />'],
    ['graphite', '<hr style="border:none;border-top:3px double rgba(255,255,255,.12);margin:30px 0" />'],
    ['ink', '<hr style="border:none;border-top:1px dotted #dcded3;margin:34px 0" />'],
    ['cream', '<hr style="border:none;border-top:1px dashed #e8d2a8;margin:30px 0" />'],
    [
      'editorial',
      '<p style="margin:32px 0;text-align:center;color:#c43a2d;font-size:16.8px;letter-spacing:0.5em;padding-left:0.5em;line-height:1">❋</p>',
    ],
    [
      'midnight',
      '<p style="margin:30px 0;text-align:center;color:#61b6f2;font-size:16.8px;letter-spacing:0.5em;padding-left:0.5em;line-height:1">◈</p>',
    ],
  ])('%s', (id, want) => {
    expect(body('***', id)).toBe(want);
  });

  it('draws the default ornament and full width explicitly set', () => {
    expect(body('***', custom({ hr: { style: 'glyph' } }))).toContain('line-height:1">❋</p>');
    expect(body('***', custom({ hr: { width: '100%' } }))).toBe(
      '<hr style="border:none;border-top:1px solid #e5e3dc;margin:28px 0" />',
    );
  });
});

describe('lists', () => {
  it.each<[string, Theme, string, string]>([
    [
      'minimal bullets',
      theme('minimal'),
      '- a',
      '<li data-line="0" style="margin:6px 0;text-indent:-1.4em"><span style="display:inline-block;width:1.4em;text-indent:0;color:#a8a49c">—</span><p',
    ],
    [
      'plain numbers keep their start',
      theme('minimal'),
      '3. a\n4. b',
      `<ol start="3" style="font-family:${SANS};font-size:16px;line-height:1.8;color:#3a3a3a;padding-left:25px;margin:0 0 16px"><li data-line="0" style="margin:6px 0">a</li><li data-line="1" style="margin:6px 0">b</li></ol>`,
    ],
    [
      'plain numbers starting at 1 carry no start',
      theme('dark'),
      '1. a',
      `<ol style="font-family:${SANS};font-size:16px;line-height:1.85;color:#c9d4c3;padding-left:26px;margin:0 0 16px"><li`,
    ],
    [
      'pills on paper',
      theme('cream'),
      '2. a',
      '<li data-line="0" style="margin:7px 0;text-indent:-2em"><span style="display:inline-block;width:2em;text-indent:0;color:inherit">' +
        '<span style="display:inline-block;min-width:1.35em;text-align:center;border-radius:999px;background:#e0891a;color:#fbf3e4;font-size:0.8em;font-weight:700;padding:0.1em 0;vertical-align:0.06em">2</span></span><p',
    ],
    [
      'pills without paper',
      custom({ list: { ordered: 'pill' } }),
      '1. a',
      'background:#d97757;color:#ffffff;font-size:0.8em',
    ],
    [
      'a bullet colour for numbers',
      custom({ list: { bulletColor: '#123456' } }),
      '1. a',
      'color:#123456;font-weight:700">1.</span>',
    ],
    [
      'a task list in a bullet theme',
      theme('sakura'),
      '- [x] a\n- b',
      `<ul style="font-family:${SANS};font-size:16px;line-height:1.85;color:#4a3f45;padding-left:8px;margin:0 0 17px;list-style:none"><li data-line="0" style="margin:7px 0"><span`,
    ],
    [
      'a list inside a quote',
      theme('classic'),
      '> - a',
      `<ul style="${P};color:#2b2b2b;padding-left:26px;margin:0;list-style:none">`,
    ],
    [
      'native bullets without a theme bullet',
      { ...theme('classic'), list: { ordered: 'accent' } },
      '- a',
      `<ul style="${P};color:#2b2b2b;padding-left:26px;margin:0 0 16px"><li data-line="0" style="margin:6px 0">a</li></ul>`,
    ],
  ])('%s', (_label, t, md, want) => {
    expect(body(md, t)).toContain(want);
  });

  it('numbers drawn items from the start and keeps counters per list', () => {
    const html = body('7. a\n8. b\n   1. c\n   2. d\n9. e', 'classic');
    const labels = [...html.matchAll(/font-weight:700">(\d+)\.<\/span>/g)].map((m) => m[1]);
    expect(labels).toEqual(['7', '8', '1', '2', '9']);
  });

  it('draws theme bullets again after a task list ends', () => {
    const html = body('- [ ] a\n\n1. b\n\n- c', 'classic');
    expect(html.match(/width:1\.4em/g)).toHaveLength(1);
    expect(html.match(/width:1\.8em/g)).toHaveLength(1);
  });
});

describe('tables', () => {
  const md = '| h | i |\n|---|---|\n| 1 | 1 |\n| 2 | 2 |\n| 3 | 3 |\n| 4 | 4 |';

  it('rules minimal tables with lines only and heading colour in the head', () => {
    const html = body(md, 'editorial');
    expect(html).toContain(
      '<th style="border:none;border-bottom:2px solid #d9d3c8;padding:9px 12px;text-align:left;font-weight:700;color:#14120e">h</th>',
    );
    expect(html).toContain('<td style="border:none;border-bottom:1px solid #d9d3c8;padding:9px 12px">1</td>');
    expect(html).not.toContain('background');
  });

  it('shades every second body row of striped tables, counting per table', () => {
    const html = body(md + '\n\n' + md, 'indigo');
    const rows = [...html.matchAll(/<tr(?: style="([^"]*)")?>/g)].map((m) => m[1] ?? '');
    const stripe = 'background:#eef2f9';
    const one = ['', '', stripe, '', stripe];
    expect(rows).toEqual([...one, ...one]);
    expect(html).toContain(
      '<th style="border:none;border-bottom:2px solid #dde4ef;padding:8px 12px;text-align:left;font-weight:700;background:#eef2f9;color:#2b3648">',
    );
  });

  it('takes a stripe colour when the theme has one', () => {
    expect(body(md, custom({ base: 'indigo', table: { stripeBg: '#abcdef' } }))).toContain(
      '<tr style="background:#abcdef">',
    );
  });

  it('frames every cell in grid tables, also when set explicitly', () => {
    const html = body(md, 'typewriter');
    expect(html).toContain('<td style="border:1px solid #d8c9a9;padding:8px 12px">');
    expect(html).not.toContain('<tr style');
  });
});

describe('images', () => {
  it.each<[string, string, string]>([
    [
      'a caption from the title',
      '![猫](cat.png "窗台上的猫")',
      '<span style="display:block;margin:20px auto;text-align:center"><img src="data:image/png;base64,Q0FU" alt="猫" title="窗台上的猫" style="max-width:100%;border-radius:0;display:block;margin:0 auto" />' +
        '<span style="display:block;margin-top:8px;font-size:12px;line-height:1.6;color:#8a8376">窗台上的猫</span></span>',
    ],
    [
      'a caption from the alt text',
      '![ 猫 ](cat.png)',
      '<span style="display:block;margin-top:8px;font-size:12px;line-height:1.6;color:#8a8376">猫</span></span></p>',
    ],
    [
      'no caption without text',
      '![](cat.png)',
      '<img src="data:image/png;base64,Q0FU" alt="cat.png" style="max-width:100%;border-radius:0;display:block;margin:0 auto" /></p>',
    ],
    ['no caption inline', '猫 ![猫](cat.png)', 'display:inline-block;vertical-align:middle" /></p>'],
    [
      'a caption for an embed',
      '![[cat.png]]',
      '<span style="display:block;margin-top:8px;font-size:12px;line-height:1.6;color:#8a8376">cat.png</span></span></p>',
    ],
  ])('editorial: %s', (_label, md, want) => {
    expect(body(md, 'editorial')).toContain(want);
  });

  it('frames block and inline images last', () => {
    expect(body('![猫](cat.png)', 'cream')).toContain(
      'border-radius:14px;display:block;margin:18px auto;border:3px solid #f0e6d2" />',
    );
    expect(body('a ![猫](cat.png)', 'cream')).toContain(
      'display:inline-block;vertical-align:middle;border:3px solid #f0e6d2" />',
    );
  });

  it.each<[string, ImagesCase]>([
    ['a decoded whole key', { md: '![x](photos/%E7%8C%AB%20%E5%92%AA.png)', src: 'TUlV' }],
    ['a base name', { md: '![x](somewhere/else/cat.png)', src: 'Q0FU' }],
    ['a raw key when decoding fails', { md: '![x](bad %E0%A4.png)', images: { 'bad %E0%A4.png': 'data:R' }, src: 'R' }],
    [
      'an embed by whole name first',
      { md: '![[a/b.png]]', images: { 'a/b.png': 'data:W', 'b.png': 'data:B' }, src: 'W' },
    ],
    ['an embed by base name', { md: '![[x/b.png]]', images: { 'b.png': 'data:B' }, src: 'B' }],
  ])('looks up %s', (_label, c) => {
    const html = compile(c.md, undefined, c.images ?? IMAGES).body;
    expect(html).toMatch(new RegExp(`<img src="[^"]*${c.src}"`));
  });

  it('reports images with hasImage', () => {
    expect(compile('![x](cat.png)', undefined, IMAGES).hasImage).toBe(true);
    expect(compile('![x](nope.png)', undefined, IMAGES).hasImage).toBe(false);
    expect(compile('<IMG\tsrc="a">', undefined, {}).hasImage).toBe(true);
  });

  it.each([
    ['escapes', '![示意图 \\*一\\* a\\_b](cat.png)', '示意图 *一* a_b'],
    ['escaped brackets and a less-than sign', '![图\\[1\\] \\<b\\>](cat.png)', '图[1] &lt;b&gt;'],
    ['emphasis and code', '![*斜* **粗** `a_b`](cat.png)', '斜 粗 a_b'],
    ['an entity', '![甲&amp;乙](cat.png)', '甲&amp;乙'],
    ['a destination with spaces', '![示意图 \\*一\\*](photos/猫 咪.png)', '示意图 *一*'],
  ])('gives the alt text as a reader sees it: %s', (_label, md, alt) => {
    const html = compile(md, builtinTheme('editorial'), IMAGES).body;
    expect(html).toContain(`alt="${alt}"`);
    // The caption shows the same text.
    expect(html).toContain(`>${alt}</span></span>`);
  });

  it('keeps angle-bracket destinations with the standard rule', () => {
    expect(body('![x](<cat.png>)')).toContain('<img src="data:image/png;base64,Q0FU" alt="x"');
  });
});

interface ImagesCase {
  md: string;
  images?: Record<string, string>;
  src: string;
}

describe('code blocks', () => {
  beforeAll(async () => {
    expect(await loadHighlighter()).toBe(true);
    expect(highlighterReady()).toBe(true);
  });

  const lines = (html: string) =>
    [...html.matchAll(/<code style="display:block[^"]*">(.*?)<\/code>/g)].map((m) => m[1]);

  it('keeps blank lines as non-breaking spaces in highlighted code', () => {
    const got = lines(body('```js\nconst a = 1;\n\n\nlet b;\n```'));
    expect(got).toHaveLength(4);
    expect(got[1]).toBe('&nbsp;');
    expect(got[2]).toBe('&nbsp;');
    expect(got[0]).toBe('<span style="color:#9a3d9e">const</span> a = <span style="color:#c0781a">1</span>;');
  });

  it('keeps a string spanning three lines coloured on every line', () => {
    const got = lines(body('```js\nconst s = `one\ntwo\nthree`;\n```'));
    expect(got).toEqual([
      '<span style="color:#9a3d9e">const</span> s = <span style="color:#b4552f">`one</span>',
      '<span style="color:#b4552f">two</span>',
      '<span style="color:#b4552f">three`</span>;',
    ]);
  });

  it('colours with the dark palette in dark themes', () => {
    expect(body('```js\nreturn 1\n```', 'dark')).toContain('<span style="color:#ff7ab2">return</span>');
  });

  it('writes spans without a palette colour bare', () => {
    // highlight.js marks the class name as "title class_": only hljs-title has a colour
    const html = body('```js\nclass Foo {}\n```');
    expect(html).toContain('<span style="color:#7a4a9e">Foo</span>');
    expect(html).not.toContain('class=');
  });

  it('never highlights a fence without language', () => {
    expect(body('```\nconst a = 1;\n```')).not.toContain('<span');
  });

  it.each<[string, string, string]>([
    [
      'dots',
      'dark',
      `<pre data-line="0" style="background:#080b0f;color:#9fdcae;border-radius:10px;padding:16px 18px;overflow-x:auto;margin:0 0 16px;font-family:${MONO};font-size:14px;line-height:1.7;border:1px solid rgba(74,222,128,.18);box-shadow:0 0 24px rgba(74,222,128,.06) inset">` +
        '<span style="display:block;line-height:1;margin-bottom:12px"><span style="color:#ff5f56">●</span><span style="color:#ffbd2e;margin-left:7px">●</span><span style="color:#27c93f;margin-left:7px">●</span></span><code',
    ],
    [
      'a language badge',
      'indigo',
      `line-height:1.62"><span style="display:block;text-align:right;font-family:${MONO};font-size:11px;letter-spacing:0.12em;color:#a39c90;margin-bottom:8px">PYTHON</span><code`,
    ],
  ])('draws %s', (_label, id, want) => {
    expect(body('```python title="x"\nprint(1)\n```', id)).toContain(want);
  });

  it('draws no badge without a language', () => {
    expect(body('```\nx\n```', 'indigo')).toContain('line-height:1.62"><code');
  });

  it('leaves task glyphs inside attribute values alone', () => {
    expect(body('![☐ 盒](cat.png "☑")')).toContain('alt="☐ 盒" title="☑" style=');
    expect(body('☐ ![☑](cat.png) ☑')).toMatch(
      /^<p[^>]*><span style="color:#a6a29a;font-weight:400">☐<\/span> <img[^>]*alt="☑"[^>]*\/> <span style="color:#d97757;font-weight:700">☑<\/span><\/p>$/,
    );
  });

  it('colours task glyphs inside code as well', () => {
    expect(body('```\n☐ a\n```')).toContain('<span style="color:#a6a29a;font-weight:400">☐</span> a');
  });

  it('serves an unchanged block from the cache with the same result', () => {
    const md = '```ts\nconst x: number = 1;\n```';
    expect(body(md, 'dark')).toBe(body(md, 'dark'));
  });
});

describe('links as footnotes', () => {
  it('numbers converted links together with the author’s footnotes', () => {
    const md = '见[官网](https://x.com)和注[^a]。\n\n[^a]: 自己的注';
    const html = compile(md, undefined, {}, undefined, { linkFootnotes: true }).body;
    expect(html).toContain(
      '见官网<sup style="font-size:0.72em;line-height:1;color:#d97757">[1]</sup>和注<sup style="font-size:0.72em;line-height:1;color:#d97757">[2]</sup>。',
    );
    expect(html).toContain('[1]</span> https://x.com</p>');
    expect(html).toContain('[2]</span> 自己的注</p>');
    expect(compile(md, undefined, {}).body).toContain('<a href="https://x.com"');
  });

  it('collects definitions after an article that ends in a table', () => {
    const html = compile('[a](http://x.com)\n\n| h |\n|---|\n| 1 |', undefined, {}, undefined, {
      linkFootnotes: true,
    }).body;
    expect(html).toContain('[1]</span> http://x.com</p>');
  });
});

describe('density and wrapper', () => {
  it('applies the density scale to a copy of the theme', () => {
    const r = compile('文', theme('classic'), {}, densityScale('compact'));
    expect(r.body).toBe(
      `<p data-line="0" style="font-family:${SANS};font-size:14.72px;line-height:1.645;color:#2b2b2b;margin:0 0 11.48px">文</p>`,
    );
    expect(theme('classic').body.fontSize).toBe('16px');
  });

  it.each<[string, string]>([
    [
      'classic',
      `<section style="font-family:${SANS};font-size:16px;line-height:1.75;color:#2b2b2b;word-break:break-word">`,
    ],
    [
      'cream',
      `<section style="font-family:${SANS};font-size:16px;line-height:1.9;color:#54422f;word-break:break-word;background:#fbf3e4;padding:24px 16px">`,
    ],
    [
      'typewriter',
      `<section style="font-family:${MONO};font-size:15px;line-height:1.85;color:#3c352b;word-break:break-word;background:#f7f2e7;padding:24px 16px">`,
    ],
    [
      'dark',
      `<section style="font-family:${SANS};font-size:16px;line-height:1.85;color:#c9d4c3;word-break:break-word;background:#0d1117;padding:24px 16px">`,
    ],
  ])('wraps %s with its paper', (id, want) => {
    expect(compile('文', theme(id), {}).html.startsWith(want)).toBe(true);
  });

  it.each<[string, string]>([
    [
      'ink',
      `<p data-line="0" style="${SERIF_P('16.5px', '1.95')};color:#33352f;margin:0 0 19px;text-indent:2em">文</p>`,
    ],
    [
      'editorial',
      `<p data-line="0" style="font-family:${SANS};font-size:16px;line-height:1.9;color:#22211e;margin:0 0 20px;text-align:justify">文</p>`,
    ],
  ])('sets the top-level paragraph of %s', (id, want) => {
    expect(body('文', id)).toBe(want);
  });
});

describe('article helpers', () => {
  it('strips every preview marker', () => {
    const html = compile('# 题\n\n> [!tip] 提示\n> 文\n\n- a\n\n```\nb\n```', undefined, {}).html;
    expect(html).toContain('data-tip');
    const stripped = stripPreviewMarkers(html);
    expect(stripped).not.toMatch(/data-line|data-tip/);
    expect(stripped).toContain('<blockquote style="border-left');
  });

  it.each<[string, string]>([
    [
      '<h1 style="x">A <em>&amp;</em> &lt;b&gt; &quot;c&quot; &#39;d&#39; &amp;lt;</h1><h1>B</h1>',
      'A & <b> "c" \'d\' &lt;',
    ],
    ['<h2>x</h2>', ''],
    ['<H1>  大写  </H1>', '大写'],
  ])('takes the title of %j', (html, want) => {
    expect(articleTitle(html)).toBe(want);
  });

  it.each(BUILTIN_THEMES.map((t) => [t.id]))('%s: the title is the heading text, without a decoration glyph', (id) => {
    const art = compile('# 写给作者的排版测试\n\n正文\n\n## 小节', theme(id), IMAGES);
    expect(articleTitle(art.body)).toBe('写给作者的排版测试');
    expect(articleTitle(art.html)).toBe('写给作者的排版测试');
    expect(stripPreviewMarkers(art.html)).not.toContain('data-decor');
  });

  it('keeps markup-free text of a heading that only looks like a glyph', () => {
    expect(articleTitle('<h1><span style="color:red">$</span>钱</h1>')).toBe('$钱');
  });

  it('removes only the first h1', () => {
    expect(removeTitle('<p>a</p><h1 data-line="0">A</h1><h1>B</h1>')).toBe('<p>a</p><h1>B</h1>');
  });

  it('builds the images map from workspace paths and first base names', () => {
    expect(
      buildImageMap({ 'images/a.png': 'data:1', 'old/a.png': 'data:2', 'b.png': 'data:3', 'x/b.png': 'data:4' }),
    ).toEqual({
      'images/a.png': 'data:1',
      'old/a.png': 'data:2',
      'b.png': 'data:3',
      'x/b.png': 'data:4',
      'a.png': 'data:1',
    });
  });
});
