import { describe, expect, it } from 'vitest';

import { scrollState, type ScrollMetrics } from './scrollPosition';

// Lines of 20 px, with an 18 px top padding.
function metrics(scrollTop: number, scrollHeight: number, clientHeight: number): ScrollMetrics {
  return {
    scrollTop,
    scrollHeight,
    clientHeight,
    paddingTop: 18,
    blockAt: (h) => ({ line: Math.floor(h / 20), top: Math.floor(h / 20) * 20, height: 20 }),
  };
}

describe('scrollState', () => {
  it('starts at the top', () => {
    expect(scrollState(metrics(0, 1000, 400))).toEqual({
      position: 0,
      endPosition: 29.1,
      atTop: true,
      atBottom: false,
    });
  });

  it('gives fractional lines after the padding', () => {
    const s = scrollState(metrics(18 + 50, 1000, 400));
    expect(s.position).toBeCloseTo(2.5);
    expect(s.atTop).toBe(false);
  });

  it('is at the bottom within 2 px of the largest offset', () => {
    expect(scrollState(metrics(599, 1000, 400)).atBottom).toBe(true);
    expect(scrollState(metrics(590, 1000, 400)).atBottom).toBe(false);
  });

  it('uses the position as the end when the document does not scroll', () => {
    expect(scrollState(metrics(0, 300, 400))).toEqual({ position: 0, endPosition: 0, atTop: true, atBottom: false });
  });

  it('treats empty blocks as fraction 0', () => {
    const m = { ...metrics(100, 1000, 400), blockAt: () => ({ line: 3, top: 60, height: 0 }) };
    expect(scrollState(m).position).toBe(3);
  });
});
