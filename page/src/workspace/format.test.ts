import { describe, expect, it } from 'vitest';

import { charCount, countLabel, formatSize, relativeTime } from './format';

const MIN = 60_000;
const NOW = new Date(2026, 4, 20, 12, 0, 0).getTime();

describe('relativeTime', () => {
  it.each([
    [0, '刚刚'],
    [59_999, '刚刚'],
    [MIN, '1 分钟前'],
    [59 * MIN, '59 分钟前'],
    [60 * MIN, '1 小时前'],
    [(23 * 60 + 59) * MIN, '23 小时前'],
    [24 * 60 * MIN, '1 天前'],
    [29 * 24 * 60 * MIN + 23 * 60 * MIN, '29 天前'],
  ])('%d ms ago reads %s', (ago, text) => {
    expect(relativeTime(NOW - ago, NOW)).toBe(text);
  });

  it('shows month/day without leading zeros from 30 days on', () => {
    const t = new Date(2026, 2, 7, 9, 30).getTime();
    expect(relativeTime(t, NOW)).toBe('3/7');
    expect(relativeTime(NOW - 30 * 24 * 60 * MIN, NOW)).toBe('4/20');
  });

  it('treats a time in the future as just now', () => {
    expect(relativeTime(NOW + 5 * MIN, NOW)).toBe('刚刚');
  });
});

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1535, '1 KB'],
    [1536, '2 KB'],
    [1024 * 1024 - 1, '1024 KB'],
    [1024 * 1024, '1.0 MB'],
    [2.5 * 1024 * 1024, '2.5 MB'],
  ])('%d bytes → %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('character count', () => {
  it('ignores every kind of white space, full-width space included', () => {
    expect(charCount(' 你好\t世界\n\r\u3000ab ')).toBe(6);
  });

  it.each([
    [0, '0 字'],
    [999, '999 字'],
    [1000, '1.0k 字'],
    [12_345, '12.3k 字'],
  ])('%d → %s', (count, label) => {
    expect(countLabel(count)).toBe(label);
  });
});
