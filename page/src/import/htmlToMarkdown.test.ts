// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import { compile } from '../render/compiler';
import { htmlToMarkdown } from './htmlToMarkdown';

const BASE = 'https://mp.example.com/s/article?id=1';

function md(html: string, base = BASE): string {
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
  return htmlToMarkdown(doc.body, base);
}

describe('text', () => {
  it.each([
    ['a\\b `c` *d* _e_ [f]', 'a\\\\b \\`c\\` \\*d\\* \\_e\\_ \\[f\\]'],
    ['x&nbsp;&nbsp;y', 'x y'],
    ['one\n\n   two\tthree', 'one two three'],
    ['&lt;img src=x&gt; a &lt; b', '\\<img src=x> a < b'],
  ])('%j becomes %j', (html, expected) => {
    expect(md(html)).toBe(expected);
  });
});

describe('dropped elements', () => {
  it.each([
    ['<script>alert(1)</script>'],
    ['<style>p{}</style>'],
    ['<noscript>no</noscript>'],
    ['<iframe src="x"></iframe>'],
    ['<svg><text>t</text></svg>'],
    ['<canvas>c</canvas>'],
    ['<video>v</video>'],
    ['<audio>a</audio>'],
    ['<p style="color:red; display : none">hidden</p>'],
    ['<span style="DISPLAY:NONE!important">hidden</span>'],
  ])('%j vanishes with its content', (html) => {
    expect(md('before' + html + 'after')).toBe('beforeafter');
  });

  it('keeps elements that are only styled', () => {
    expect(md('<span style="display:inline-block">kept</span>')).toBe('kept');
  });
});

describe('headings', () => {
  it.each([
    ['<h1>Title</h1>', '# Title'],
    ['<h2>  two\n words </h2>', '## two words'],
    ['<h3>a<br>b</h3>', '### a b'],
    ['<h6>six</h6>', '###### six'],
    ['<h4>  </h4>', ''],
  ])('%j becomes %j', (html, expected) => {
    expect(md(html)).toBe(expected);
  });

  it('stands apart from the text around it', () => {
    expect(md('before<h2>Mid</h2>after')).toBe('before\n\n## Mid\n\nafter');
  });
});

describe('line breaks and rules', () => {
  it('turns BR into a line break and HR into a rule between blank lines', () => {
    expect(md('a<br>b<hr>c')).toBe('a\nb\n\n---\n\nc');
  });
});

describe('images', () => {
  it.each([
    [
      '<img data-src="/img/1.png" src="data:image/gif;base64,AA" alt=" a  b ">',
      '![a b](https://mp.example.com/img/1.png)',
    ],
    ['<img src="pic.jpg">', '![](https://mp.example.com/s/pic.jpg)'],
    [
      '<img src="https://cdn.example.com/x.png?a=1&amp;b=2" alt="*star*">',
      '![\\*star\\*](https://cdn.example.com/x.png?a=1&b=2)',
    ],
    ['<img src="https://cdn.example.com/a(1).png">', '![](https://cdn.example.com/a%281%29.png)'],
    ['<img src="">', ''],
    ['<img src="#">', ''],
    ['<img src="javascript:alert(1)">', ''],
    ['<img data-src=" JavaScript:void(0)">', ''],
  ])('%j becomes %j', (html, expected) => {
    expect(md(html)).toBe(expected);
  });

  it('drops an image whose address does not resolve without a base', () => {
    expect(md('<img src="relative.png">', '')).toBe('');
  });

  it('stands apart from the text around it', () => {
    expect(md('a<img src="https://x.example/1.png">b')).toBe('a\n\n![](https://x.example/1.png)\n\nb');
  });
});

describe('links', () => {
  it.each([
    ['<a href="/p/2"> next </a>', '[next](https://mp.example.com/p/2)'],
    ['<a href="https://example.org/">ext</a>', '[ext](https://example.org/)'],
    ['<a href="mailto:me@example.org">mail</a>', '[mail](mailto:me@example.org)'],
    ['<a href="javascript:alert(1)">js</a>', 'js'],
    ['<a>no href</a>', 'no href'],
    ['<a href="/x">  </a>', ''],
    ['<a href="/x"><img src="/i.png"></a>', '[![](https://mp.example.com/i.png)](https://mp.example.com/x)'],
  ])('%j becomes %j', (html, expected) => {
    expect(md(html)).toBe(expected);
  });

  it('keeps the text of a link that cannot resolve', () => {
    expect(md('<a href="rel">text</a>', '')).toBe('text');
  });
});

describe('emphasis', () => {
  it.each([
    ['<strong>bold</strong>', '**bold**'],
    ['a<b> b </b>x', 'a **b** x'],
    ['<em>it</em>', '*it*'],
    ['<i>i</i>', '*i*'],
    ['<del>d</del><s>s</s><strike>k</strike>', '~~d~~~~s~~~~k~~'],
    ['<strong> </strong>', ''],
    ['中<strong>粗</strong>文', '中**粗**文'],
    // Content is trimmed; a space at its edge separates Latin words only.
    ['前<strong> 两侧有空格 </strong>后', '前**两侧有空格**后'],
    ['前<strong>\u00a0粗\u00a0</strong>，后', '前**粗**，后'],
    ['Hello<b> world </b>again', 'Hello **world** again'],
    ['中文<b> bold </b>text', '中文**bold** text'],
    ['<p><b> 开头 </b>句</p>', '**开头**句'],
    ['a<b><i> x </i></b>b', 'a ***x*** b'],
    ['甲<b><i> 乙 </i></b>丙', '甲***乙***丙'],
    ['<a href="/x"><b> 链 </b></a>后', '[**链**](https://mp.example.com/x)后'],
    ['<h2>标题<b> 粗 </b>尾</h2>', '## 标题**粗**尾'],
    [
      '<table><tr><td>a<b> b </b></td><td>格<b> 粗 </b></td></tr><tr><td>1</td><td>2</td></tr></table>',
      '| a **b** | 格**粗** |\n| --- | --- |\n| 1 | 2 |',
    ],
    ['page text \uE003 with a private-use character', 'page text with a private-use character'],
  ])('%j becomes %j', (html, expected) => {
    expect(md(html)).toBe(expected);
  });

  it.each([
    ['前<strong> 两侧有空格 </strong>后', '前<strong>两侧有空格</strong>后'],
    ['Hello<b> world </b>again', 'Hello <strong>world</strong> again'],
    ['甲<em> 乙 </em>丙', '甲<em>乙</em>丙'],
  ])('%j reads back as emphasis', (html, expected) => {
    const text = compile(md(html))
      .body.replace(/ style="[^"]*"/g, '')
      .replace(/<\/?p[^>]*>/g, '');
    expect(text).toBe(expected);
  });
});

describe('code', () => {
  it('writes inline code collapsed between back-ticks, unescaped', () => {
    expect(md('use <code>  a_b  *c* </code> here')).toBe('use `a_b *c*` here');
  });

  it('uses a longer back-tick run when the code holds back-ticks', () => {
    expect(md('<code>a`b</code>')).toBe('``a`b``');
  });

  it('fences a PRE block and keeps its indentation, blank lines and spaces', () => {
    const html =
      '<p>before</p><pre><code>def f():\n    if x:\n\n\n        return  1\n\tend   \n\n</code></pre><p>after</p>';
    expect(md(html)).toBe('before\n\n```\ndef f():\n    if x:\n\n\n        return  1\n\tend\n```\n\nafter');
  });

  it('reads BR inside PRE as a line break and does not escape the code', () => {
    expect(md('<pre><code><span>a_b = [1]</span><br><span>  *c*</span></code></pre>')).toBe(
      '```\na_b = [1]\n  *c*\n```',
    );
  });

  it('chooses a longer fence when the code holds one', () => {
    expect(md('<pre>```\nx\n```</pre>')).toBe('````\n```\nx\n```\n````');
  });

  it('turns non-breaking spaces in code into spaces', () => {
    expect(md('<pre>a\u00a0\u00a0b</pre>')).toBe('```\na  b\n```');
  });
});

describe('quotes', () => {
  it('prefixes every line and trims the content', () => {
    expect(md('<blockquote>  <p>one</p><p>two<br>three</p> </blockquote>')).toBe('> one\n>\n> two\n> three');
  });

  it('prefixes the lines of code inside a quote and keeps their indentation', () => {
    expect(md('<blockquote><pre>a\n  b</pre></blockquote>')).toBe('> ```\n> a\n>   b\n> ```');
  });

  it('vanishes when empty', () => {
    expect(md('x<blockquote> </blockquote>y')).toBe('xy');
  });
});

describe('lists', () => {
  it('writes unordered items with "- "', () => {
    expect(md('<ul><li>a</li><li> b </li></ul>')).toBe('- a\n- b');
  });

  it('numbers only the items it keeps', () => {
    expect(md('<ol><li>one</li><li>  </li><li>two</li></ol>')).toBe('1. one\n2. two');
  });

  it('indents continuation lines by the marker width', () => {
    expect(md('<ul><li>a<br>b</li></ul>')).toBe('- a\n  b');
    expect(md('<ol><li>a<br>b</li></ol>')).toBe('1. a\n   b');
  });

  it('indents by the width of two-digit markers', () => {
    const items = Array.from({ length: 10 }, (_, i) => `<li>${i + 1}</li>`).join('');
    const out = md(`<ol>${items.replace('<li>10</li>', '<li>10<br>more</li>')}</ol>`);
    expect(out.split('\n').slice(-2)).toEqual(['10. 10', '    more']);
  });

  it('nests lists with their indentation kept', () => {
    const html = '<ul><li>a<ul><li>a1<ol><li>x<br>y</li></ol></li><li>a2</li></ul></li><li>b</li></ul>';
    expect(md(html)).toBe('- a\n  - a1\n    1. x\n       y\n  - a2\n- b');
  });

  it('keeps the nesting of a list written straight inside a list', () => {
    expect(md('<ul><li>a</li><ul><li>a1</li></ul><li>b</li></ul>')).toBe('- a\n  - a1\n- b');
  });

  it('keeps code inside a list item inside the item', () => {
    expect(md('<ol><li><p>run:</p><pre>make\n  all</pre></li></ol>')).toBe(
      '1. run:\n\n   ```\n   make\n     all\n   ```',
    );
  });

  it('keeps paragraphs of one item apart but inside it', () => {
    expect(md('<ul><li><p>one</p><p>two</p></li></ul>')).toBe('- one\n\n  two');
  });

  it('treats an LI outside a list as a block', () => {
    expect(md('a<li> item </li>b')).toBe('a\n\nitem\n\nb');
  });

  it('stands apart from the text around it', () => {
    expect(md('before<ul><li>x</li></ul>after')).toBe('before\n\n- x\n\nafter');
  });
});

describe('tables', () => {
  it('writes a pipe table with a header row', () => {
    const html =
      '<table><thead><tr><th>名称</th><th>数量</th></tr></thead><tbody><tr><td>a|b</td><td>1<br>2</td></tr></tbody></table>';
    expect(md(html)).toBe('| 名称 | 数量 |\n| --- | --- |\n| a\\|b | 1 2 |');
  });

  it('falls back to paragraphs when rows differ in length', () => {
    const html = '<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>';
    expect(md(html)).toBe('a b\n\nc');
  });

  it('falls back to paragraphs for a single column', () => {
    expect(md('<table><tr><td>only</td></tr><tr><td>one</td></tr></table>')).toBe('only\n\none');
  });

  it('drops rows without cells and vanishes without rows', () => {
    expect(md('<table><tr></tr><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>')).toBe(
      '| a | b |\n| --- | --- |\n| c | d |',
    );
    expect(md('x<table><tr></tr></table>y')).toBe('xy');
  });

  it('leaves the rows of a nested table to that table', () => {
    const html =
      '<table><tr><td>a</td><td><table><tr><td>p</td><td>q</td></tr></table></td></tr><tr><td>c</td><td>d</td></tr></table>';
    expect(md(html)).toBe('| a | \\| p \\| q \\| \\| --- \\| --- \\| |\n| --- | --- |\n| c | d |');
  });
});

describe('blocks', () => {
  it.each(['p', 'div', 'section', 'article', 'header', 'footer', 'figure', 'figcaption', 'address'])(
    '%s stands apart with blank lines',
    (tag) => {
      expect(md(`a<${tag}>b</${tag}>c`)).toBe('a\n\nb\n\nc');
    },
  );

  it('passes other elements through', () => {
    expect(md('a<span>b</span><font>c</font>d')).toBe('abcd');
  });
});

describe('final white space', () => {
  it('removes spaces around line breaks and collapses runs', () => {
    expect(md('<p>a  \u00a0b </p><p>  c\t\td</p>')).toBe('a b\n\nc d');
  });

  it('reduces three or more line breaks to two and trims', () => {
    expect(md('<div><p>a</p><br><br><br><p>b</p></div>')).toBe('a\n\nb');
  });

  it('keeps the leading indentation of list continuation lines', () => {
    expect(md('<ul><li>a<ul><li>b<br>c</li></ul></li></ul>')).toBe('- a\n  - b\n    c');
  });

  it('keeps every character inside fenced code', () => {
    const code = '  lead\n\n\n\nx  =   1\t\ty';
    expect(md(`<pre>${code}</pre>`)).toBe('```\n' + code + '\n```');
  });

  it('ignores private-use characters that arrive in the page text', () => {
    expect(md('a\uE000\uE001\uE002b')).toBe('ab');
  });
});

describe('a whole WeChat-style body', () => {
  it('converts headings, lists, quotes, code, a table and lazy images in order', () => {
    const html = `<div id="js_content"><section><h2>一</h2><p>段落 <strong>粗</strong></p>
      <ul><li>甲<ul><li>乙</li></ul></li></ul><blockquote><p>引</p></blockquote>
      <pre><code>x = 1\n  y = 2</code></pre><table><tr><th>h1</th><th>h2</th></tr><tr><td>c1</td><td>c2</td></tr></table>
      <p><img data-src="https://img.example.com/1.png" src="data:image/gif;base64,AA"></p></section></div>`;
    expect(md(html)).toBe(
      [
        '## 一',
        '段落 **粗**',
        '- 甲\n  - 乙',
        '> 引',
        '```\nx = 1\n  y = 2\n```',
        '| h1 | h2 |\n| --- | --- |\n| c1 | c2 |',
        '![](https://img.example.com/1.png)',
      ].join('\n\n'),
    );
  });
});
