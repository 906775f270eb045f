import { describe, expect, it } from 'vitest';

import { scrollTarget, type Anchor } from './scrollTarget';

const anchors: Anchor[] = [
  { line: 2, top: 100 },
  { line: 6, top: 300 },
  { line: 10, top: 700 },
];
const at = (position: number, endPosition = 0, atTop = false, atBottom = false) => ({
  position,
  endPosition,
  atTop,
  atBottom,
});

describe('scrollTarget', () => {
  it('goes to the end at the bottom and to 0 at the top, even without anchors', () => {
    expect(scrollTarget(anchors, at(5, 20, false, true), 900)).toBe(900);
    expect(scrollTarget([], at(5, 20, false, true), 900)).toBe(900);
    expect(scrollTarget(anchors, at(5, 20, true, false), 900)).toBe(0);
    expect(scrollTarget(anchors, at(0, 20, false, true), -5)).toBe(0);
  });

  it('does nothing without anchors', () => {
    expect(scrollTarget([], at(3, 20), 900)).toBeNull();
  });

  it('scales into the first anchor before it', () => {
    expect(scrollTarget(anchors, at(1), 900)).toBe(50);
    expect(scrollTarget(anchors, at(0.5), 900)).toBe(25);
    // A first anchor on line 0 is the top of the article.
    expect(scrollTarget([{ line: 0, top: 40 }], at(-1), 900)).toBe(0);
  });

  it('interpolates between anchors', () => {
    expect(scrollTarget(anchors, at(2), 900)).toBe(100);
    expect(scrollTarget(anchors, at(4), 900)).toBe(200);
    expect(scrollTarget(anchors, at(8), 900)).toBe(500);
    expect(scrollTarget(anchors, at(9.5), 900)).toBe(650);
  });

  it('stays on the last anchor past it without an end anchor', () => {
    expect(scrollTarget(anchors, at(14), 900)).toBe(700);
    expect(scrollTarget(anchors, at(40, 0), 900)).toBe(700);
  });

  it('runs from the last anchor toward the end anchor when there is one', () => {
    // Position 12 of an end at 100 is outside the tail: only the end anchor counts.
    expect(scrollTarget(anchors, at(12, 100), 900)).toBeCloseTo(700 + 200 * (2 / 90));
    // An end anchor not below the last anchor's line is ignored.
    expect(scrollTarget(anchors, at(12, 9), 900)).toBe(900); // f = 1: the tail takes it all
    expect(scrollTarget(anchors, at(10, 10), 900)).toBe(900);
  });

  it('blends smoothly to the end over the last 18 %', () => {
    const end = 50;
    const plain = (p: number) => 700 + 200 * ((p - 10) / (end - 10));
    // Below 82 % nothing changes.
    expect(scrollTarget(anchors, at(40, end), 900)).toBeCloseTo(plain(40));
    expect(scrollTarget(anchors, at(41, end), 900)).toBeCloseTo(plain(41));
    // Halfway through the tail: smoothstep(0.5) = 0.5.
    const p = end * 0.91;
    const t = scrollTarget(anchors, at(p, end), 900)!;
    expect(t).toBeCloseTo(plain(p) + (900 - plain(p)) * 0.5);
    // The very end is the article's end.
    expect(scrollTarget(anchors, at(end, end), 900)).toBeCloseTo(900);
    // Monotone through the tail.
    let prev = -1;
    for (let q = 40; q <= end; q += 0.5) {
      const v = scrollTarget(anchors, at(q, end), 900)!;
      expect(v).toBeGreaterThanOrEqual(prev - 1e-9);
      prev = v;
    }
  });

  it('brings a short last anchor with a tall last block to the end at the last line', () => {
    const tall: Anchor[] = [
      { line: 0, top: 0 },
      { line: 3, top: 200 },
    ];
    expect(scrollTarget(tall, at(30, 30), 5000)).toBe(5000);
  });

  it('never goes below 0', () => {
    expect(
      scrollTarget(
        [
          { line: 2, top: -30 },
          { line: 4, top: -10 },
        ],
        at(3),
        500,
      ),
    ).toBe(0);
  });
});
