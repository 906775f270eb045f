import { describe, expect, it } from 'vitest';
import { stripPreviewMarkers } from './html';

// The three removals as plain regex passes, one after the other.
function reference(html: string): string {
  return html
    .replace(/ data-line="\d+"/g, '')
    .replace(/ data-tip(?=[ >])/g, '')
    .replace(/ data-decor(?=[ >])/g, '');
}

const FRAGMENTS = [
  ' data-line="12"',
  ' data-line="3"',
  ' data-line=""',
  ' data-line="1a"',
  ' data-tip',
  ' data-ti',
  ' data-decor',
  ' data-de',
  ' data-x="1"',
  ' data-',
  'p',
  'cor',
  ' ',
  '>',
  '"',
  '/',
  '<p',
  ' style="a:b"',
  '中',
  'x',
];

describe('stripPreviewMarkers', () => {
  it('removes the compiler markers', () => {
    expect(
      stripPreviewMarkers(
        '<blockquote data-tip data-line="4" style="a"><span data-decor style="b">▍</span><p data-line="5" style="c">t</p>',
      ),
    ).toBe('<blockquote style="a"><span style="b">▍</span><p style="c">t</p>');
  });

  it('returns marker-free HTML as it is', () => {
    const html = '<p style="x">data-line="1" data-tipped</p>';
    expect(stripPreviewMarkers(html)).toBe(html);
  });

  it('gives the same text as the three regex passes, however markers are joined', () => {
    // A small deterministic generator: the same strings on every run.
    let seed = 12345;
    const next = (n: number) => {
      seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff;
      return (seed >>> 16) % n;
    };
    for (let i = 0; i < 20000; i++) {
      let html = '';
      const parts = 1 + next(8);
      for (let j = 0; j < parts; j++) html += FRAGMENTS[next(FRAGMENTS.length)];
      expect(stripPreviewMarkers(html), JSON.stringify(html)).toBe(reference(html));
    }
  });
});
