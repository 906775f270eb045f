import { describe, expect, it } from 'vitest';
import { ROW_HEIGHT, WINDOW_FROM, rowWindow } from './rowWindow';

describe('rowWindow', () => {
  it.each([
    // count, scrollTop, viewport, start, end
    ['a short tree renders every row', 10, 0, 600, 0, 10],
    ['a tree at the limit renders every row', WINDOW_FROM, 5000, 600, 0, WINDOW_FROM],
    ['an unmeasured viewport renders every row', 2000, 0, 0, 0, 2000],
    ['the top of a long tree', 2000, 0, 600, 0, 23 + 30],
    ['the middle keeps rows above and below', 2000, 1000 * ROW_HEIGHT, 600, 970, 1053],
    ['the end stops at the last row', 2000, 1990 * ROW_HEIGHT, 600, 1960, 2000],
    ['a scroll past the end still shows the last rows', 400, 10_000_000, 600, 370, 400],
  ])('%s', (_what, count, top, viewport, start, end) => {
    expect(rowWindow(count, top, viewport)).toEqual({ start, end });
  });

  it('always covers the visible rows', () => {
    for (const top of [0, 13, 280, 5599, 27_999]) {
      const w = rowWindow(1000, top, 500);
      expect(w.start * ROW_HEIGHT).toBeLessThanOrEqual(top);
      expect(w.end * ROW_HEIGHT).toBeGreaterThanOrEqual(Math.min(1000 * ROW_HEIGHT, top + 500));
    }
  });
});
