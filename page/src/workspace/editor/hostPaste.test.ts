import { describe, expect, it } from 'vitest';

import { fileFromHostImage, isHostImage, mayHoldHostImage } from './hostPaste';

describe('mayHoldHostImage', () => {
  it.each([
    ['', true],
    ['  \n', true],
    ['file:///home/me/shot.png', true],
    ['/home/me/a.JPG\n/home/me/b.webp\n', true],
    ['file:///home/me/notes.txt', false],
    ['/home/me/a.png\nsome words', false],
    ['hello', false],
    ['![[a.png]]', false],
  ])('%j → %s', (text, expected) => {
    expect(mayHoldHostImage(text)).toBe(expected);
  });
});

describe('fileFromHostImage', () => {
  it('decodes the bytes and keeps name and type', async () => {
    const file = fileFromHostImage({ name: 'image.png', type: 'image/png', data: 'iVBORw0KGgo=' });
    expect(file.name).toBe('image.png');
    expect(file.type).toBe('image/png');
    expect([...new Uint8Array(await file.arrayBuffer())]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  });
});

describe('isHostImage', () => {
  it.each([
    [null, false],
    ['x', false],
    [{ name: 'a.png', type: 'image/png', data: '' }, true],
    [{ name: '', type: 'image/png', data: '' }, false],
    [{ name: 'a.txt', type: 'text/plain', data: '' }, false],
    [{ name: 'a.png', type: 'image/png' }, false],
  ])('%j → %s', (value, expected) => {
    expect(isHostImage(value)).toBe(expected);
  });
});
