import { describe, expect, it } from 'vitest';
import { lineRefersImage, linkToFootnotes, prepareSource, scanImageRefs } from './index';

describe('link-to-footnote transform', () => {
  it.each([
    ['plain text', '纯文字，没有链接。\n'],
    ['a relative link', '看[这里](./a.md)和[那里](#top)'],
    ['a mailto link', '[写信](mailto:a@b.c)'],
    ['an image', '![图](http://x.com/a.png)'],
    ['a footnote reference', '说明[^1]\n\n[^1]: http://x.com'],
    ['an escaped bracket', '\\[不是链接](http://x.com)'],
    ['a link inside inline code', '`[a](http://x.com)` 和 ``[b](https://y.com) ` ``'],
    ['a link in a fence', '```\n[a](http://x.com)\n```\n'],
    ['a link in a tilde fence closed by backticks', '~~~\n[a](http://x.com)\n```\n'],
    ['a reference definition', '[a]: http://x.com\n   [b]: https://y.com "t"'],
    ['a link to a WeChat article', '[原文](https://MP.weixin.qq.com/s/abc)'],
    ['a link whose parenthesis does not close on the line', '[a](http://x.com\n)'],
    ['trailing blanks and CRLF', 'a\r\nb  \r\n\r\n'],
  ])('leaves %s unchanged, byte for byte', (_label, text) => {
    expect(linkToFootnotes(text)).toBe(text);
  });

  it.each([
    ['one link', '见[官网](https://x.com)。', '见官网[^wxlink1]。\n\n[^wxlink1]: https://x.com\n'],
    [
      'the same address twice',
      '[a](http://x.com) [b](http://y.com) [c](http://x.com)',
      'a[^wxlink1] b[^wxlink2] c[^wxlink1]\n\n[^wxlink1]: http://x.com\n[^wxlink2]: http://y.com\n',
    ],
    ['an empty text', '[](HTTPS://x.com/p)', 'HTTPS://x.com/p[^wxlink1]\n\n[^wxlink1]: HTTPS://x.com/p\n'],
    ['a title', '[a]( http://x.com/p "标题" )', 'a[^wxlink1]\n\n[^wxlink1]: http://x.com/p\n'],
    ['a linked image', '[![图](a.png)](http://x.com)', '![图](a.png)[^wxlink1]\n\n[^wxlink1]: http://x.com\n'],
    ['text with inline markdown', '[**粗** `c`](http://x.com)', '**粗** `c`[^wxlink1]\n\n[^wxlink1]: http://x.com\n'],
    ['nested parentheses', '[w](http://x.com/a_(b))', 'w[^wxlink1]\n\n[^wxlink1]: http://x.com/a_(b)\n'],
    [
      'a link beside code and a fence',
      '`[k](http://k.com)` [a](http://x.com)\n```\n[b](http://y.com)\n```\n\n\n',
      '`[k](http://k.com)` a[^wxlink1]\n```\n[b](http://y.com)\n```\n\n[^wxlink1]: http://x.com\n',
    ],
    [
      'a WeChat link beside an external one',
      '[公众号](https://mp.weixin.qq.com/s/x) [外](https://x.com)',
      '[公众号](https://mp.weixin.qq.com/s/x) 外[^wxlink1]\n\n[^wxlink1]: https://x.com\n',
    ],
    ['a link inside brackets', '[见 [a](http://x.com)]', '[见 a[^wxlink1]]\n\n[^wxlink1]: http://x.com\n'],
  ])('converts %s', (_label, text, want) => {
    expect(linkToFootnotes(text)).toBe(want);
  });
});

describe('source preparation', () => {
  it.each([
    ['- [ ] 买菜', '- ☐ 买菜'],
    ['  - [x] 嵌套', '  - ☑ 嵌套'],
    ['- [X]   大写', '- ☑ 大写'],
    ['* [ ] 星号', '* [ ] 星号'],
    ['+ [x] 加号', '+ [x] 加号'],
    ['1. [ ] 数字', '1. [ ] 数字'],
    ['- [  ] 两个空格', '- [  ] 两个空格'],
    ['> [!tip]', '> <!--TIP:-->'],
    ['  >[!TIP]  小心 -- 台阶 ', '> <!--TIP:小心 &#45;&#45; 台阶-->'],
    ['> [!note] 注意', '> [!note] 注意'],
    ['> > [!tip] 嵌套', '> > [!tip] 嵌套'],
  ])('%j → %j', (line, want) => {
    expect(prepareSource(line)).toBe(want);
  });

  it('leaves lines inside fences alone and keeps the line count', () => {
    const text = '```\n- [ ] a\n~~~\n- [ ] b\n~~~md\n> [!tip]\n```\n- [ ] c';
    expect(prepareSource(text)).toBe('```\n- [ ] a\n~~~\n- ☐ b\n~~~md\n> [!tip]\n```\n- ☐ c');
  });
});

describe('image reference scan', () => {
  it.each<[string, string[]]>([
    ['![[photos/猫.png]]', ['photos/猫.png', '猫.png']],
    ['![[ a.png ]] ![[b.png|300]]', ['a.png', 'b.png|300']],
    ['![x](images/%E7%8C%AB.png)', ['猫.png']],
    ['![x](<my pic.png> "t")', ['my pic.png']],
    ['![x](dir\\win.png)', ['win.png']],
    ['![x](%E0%A4%A.png)', ['%E0%A4%A.png']],
    ['![x](https://x.com/a.png) ![y](//cdn/b.png) ![z](data:image/png;base64,AA) ![w](BLOB:x)', []],
    ['![x]() ![y] (a.png) [z](c.png)', []],
    ['![a](one.png)\n![b](two.png "t")', ['one.png', 'two.png']],
  ])('%j', (text, names) => {
    expect([...scanImageRefs(text)].sort()).toEqual([...names].sort());
  });

  it.each<[string, string, boolean]>([
    ['见 ![[猫.png]]', '猫.png', true],
    ['![x](images/cat.png)', 'cat.png', true],
    ['![x](images/cat.png)', 'images/cat.png', false],
    ['cat.png 只是文字', 'cat.png', false],
  ])('line %j refers to %j: %s', (line, name, want) => {
    expect(lineRefersImage(line, name)).toBe(want);
  });
});
