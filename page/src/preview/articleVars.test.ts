import { describe, expect, it } from 'vitest';

import { frameMode } from './articleVars';

describe('frameMode', () => {
  it.each([
    [430, 800, 'phone'],
    [859, 800, 'phone'],
    [860, 800, 'desktop'],
    [1200, 420, 'desktop'],
    // The stacked layout of a 900 × 600 window: wide and low.
    [872, 250, 'plain'],
    [600, 419, 'plain'],
    // Not measured yet: no height to judge by.
    [500, 0, 'phone'],
  ])('%i × %i px → %s', (w, h, mode) => {
    expect(frameMode(w, h)).toBe(mode);
  });

  it('drops the frame whenever editor and preview are stacked', () => {
    expect(frameMode(872, 600, true)).toBe('plain');
  });
});
