import { describe, expect, it } from 'vitest';

import { dragEditorWidth, initialEditorWidth } from './splitter';

describe('splitter', () => {
  it('starts the preview about 430 px wide', () => {
    expect(initialEditorWidth(1440)).toBe(70.1);
    expect(initialEditorWidth(900)).toBe(52.2);
  });

  it('keeps the editor at least 180 px and the preview at least 430 px', () => {
    expect(dragEditorWidth(50, 1000)).toBe(18);
    expect(dragEditorWidth(900, 1000)).toBe(55.4);
    expect(dragEditorWidth(400, 1000)).toBe(40);
  });
});
