import { describe, expect, it } from 'vitest';

import { bandTooltip, breadcrumb, countBand, countChars, readingMinutes } from './counters';

describe('counters', () => {
  it('counts characters without any white space, the full-width space included', () => {
    expect(countChars('a b\tc\nd\r\n e\u3000f')).toBe(6);
    expect(countChars('')).toBe(0);
    expect(countChars('中文 字数')).toBe(4);
  });

  it('marks the warning band at 18,000 and over the limit at 20,000', () => {
    expect(countBand(17999)).toBe('ok');
    expect(countBand(18000)).toBe('warn');
    expect(countBand(19999)).toBe('warn');
    expect(countBand(20000)).toBe('over');
    expect(countBand(countChars('字'.repeat(18000)))).toBe('warn');
    expect(bandTooltip('ok')).toBeUndefined();
    expect(bandTooltip('warn')).toBe('接近微信 2 万字上限');
    expect(bandTooltip('over')).toBe('已超过微信 2 万字上限');
  });

  it('estimates reading time at 400 a minute, at least one minute', () => {
    expect(readingMinutes(0)).toBe(1);
    expect(readingMinutes(100)).toBe(1);
    expect(readingMinutes(1000)).toBe(3);
    expect(readingMinutes(999)).toBe(2);
    expect(readingMinutes(4000)).toBe(10);
  });

  it('splits the draft id into a breadcrumb without the draft extension', () => {
    expect(breadcrumb('系列/第一篇.md')).toEqual(['系列', '第一篇']);
    expect(breadcrumb('a//b/Notes.MARKDOWN')).toEqual(['a', 'b', 'Notes']);
    expect(breadcrumb('x.txt')).toEqual(['x']);
    expect(breadcrumb('pic.md.png')).toEqual(['pic.md.png']);
  });
});
