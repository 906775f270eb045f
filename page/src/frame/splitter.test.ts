import { describe, expect, it } from 'vitest';

import { dragEditorWidth, initialEditorWidth } from './splitter';

describe('splitter', () => {
  it('starts the preview 430 px wide in the measured split area', () => {
    // 1440 px window: 1440 − 2 × 14 padding − 224 sidebar − 12 gap.
    expect(initialEditorWidth(1176)).toBe(62.1);
    expect(1176 - 16 - (1176 * 62.1) / 100).toBeCloseTo(430, -1);
    expect(initialEditorWidth(1000)).toBe(55.4);
  });

  it('keeps the editor at its minimum in a narrow area', () => {
    expect(initialEditorWidth(500)).toBe(36);
  });

  it('keeps the editor at least 180 px and the preview at least 430 px', () => {
    expect(dragEditorWidth(50, 1000)).toBe(18);
    expect(dragEditorWidth(900, 1000)).toBe(55.4);
    expect(dragEditorWidth(400, 1000)).toBe(40);
  });
});
