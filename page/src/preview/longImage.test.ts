import { describe, expect, it } from 'vitest';

import { builtinTheme } from '../themes/index';
import { chineseDate, chooseScale, cleanFileName, headerHtml, longImageContent, paperColour } from './longImage';

describe('scale for a layout height', () => {
  it.each([
    [40, 2],
    [14000, 2],
    [15000, 2],
    [15001, 1],
    [20000, 1],
    [30000, 1],
  ])('%i px is drawn at scale %i', (height, scale) => {
    expect(chooseScale(height)).toBe(scale);
  });

  it.each([30001, 31000])('%i px is refused with its height named', (height) => {
    expect(() => chooseScale(height)).toThrow('文章过长（约 ' + height + 'px），超出浏览器画布上限，建议分篇导出');
  });

  it('follows a lower limit', () => {
    expect(chooseScale(600, 1000)).toBe(1);
  });
});

describe('file names', () => {
  it.each([
    ['标题: 副标题.', '标题_ 副标题'],
    ['a/b\\c*d?e"f<g>h|i', 'a_b_c_d_e_f_g_h_i'],
    ['tab\there\u0001', 'tab_here_'],
    ['  many   spaces  ', 'many spaces'],
    ['...hidden', 'hidden'],
    ['trailing. . .', 'trailing'],
    ['', '未命名'],
    ['...', '未命名'],
    ['con', '_con'],
    ['CON.txt', '_CON.txt'],
    ['com1', '_com1'],
    ['LPT9.md', '_LPT9.md'],
    ['com0', 'com0'],
    ['console', 'console'],
    ['nul-file', 'nul-file'],
  ])('%j becomes %j', (name, cleaned) => {
    expect(cleanFileName(name)).toBe(cleaned);
  });
});

describe('the header block', () => {
  const theme = builtinTheme('classic');

  it('shows the title as text, never as markup', () => {
    const html = headerHtml('<b>A & B</b>', theme, 'PellEditor', '2024年6月10日');
    expect(html).toContain('&lt;b&gt;A &amp; B&lt;/b&gt;');
    expect(html).not.toContain('<b>');
    expect(html).toContain('PellEditor · 2024年6月10日');
    expect(html).toContain('color: ' + theme.heading.color);
    expect(html).toContain('color: ' + theme.footnote.textColor);
  });

  it('replaces the first h1 of a titled body', () => {
    const body = '<h1 style="x">Title &lt;x&gt;</h1><p>text</p><h1>Second</h1>';
    const html = longImageContent(body, theme, 'PellEditor', 'D');
    expect(html.match(/Title/g)).toHaveLength(1);
    expect(html).toContain('Title &lt;x&gt;</div>');
    expect(html.endsWith('<p>text</p><h1>Second</h1>')).toBe(true);
  });

  it('adds nothing to a body without an h1', () => {
    expect(longImageContent('<p>text</p>', theme, 'PellEditor', 'D')).toBe('<p>text</p>');
  });

  it('writes the date in the Chinese long form', () => {
    expect(chineseDate(new Date(2024, 5, 10))).toBe('2024年6月10日');
  });

  it('paints a theme without paper colour white', () => {
    expect(paperColour({ ...theme, body: { ...theme.body, bg: undefined } })).toBe('#ffffff');
    expect(paperColour({ ...theme, body: { ...theme.body, bg: '#101010' } })).toBe('#101010');
  });
});
