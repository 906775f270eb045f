import { describe, expect, it } from 'vitest';

import { dataUrlMediaType, estimateDataUrlBytes, freeImageName, intakeName, scaledSize } from './imageMath';

describe('estimateDataUrlBytes', () => {
  const b64 = (bytes: number) => Buffer.alloc(bytes, 7).toString('base64');
  it.each([0, 1, 2, 3, 4, 5, 100, 1023])('matches the real size of %d bytes', (n) => {
    expect(estimateDataUrlBytes('data:image/png;base64,' + b64(n))).toBe(n);
  });

  it.each([
    ['data:image/png;base64,QUJD', 3],
    ['data:image/png;base64,QUI=', 2],
    ['data:image/png;base64,QQ==', 1],
    ['QUJDRA==', 4],
    ['data:image/png;base64,', 0],
    ['data:x;base64,=', 0],
  ])('%s → %d', (uri, size) => {
    expect(estimateDataUrlBytes(uri)).toBe(size);
  });
});

describe('dataUrlMediaType', () => {
  it.each([
    ['data:image/PNG;base64,AA', 'image/png'],
    ['data:image/webp;base64,AA', 'image/webp'],
    ['data:text/plain,hi', 'text/plain'],
    ['blob:whatever', ''],
  ])('%s → %s', (uri, type) => {
    expect(dataUrlMediaType(uri)).toBe(type);
  });
});

describe('scaledSize', () => {
  it.each([
    [4000, 3000, 1920, 1920, 1440],
    [3000, 4000, 1440, 1080, 1440],
    [1200, 800, 1920, 1200, 800],
    [10000, 1, 1080, 1080, 1],
  ])('%d×%d under %d → %d×%d', (w, h, side, ow, oh) => {
    expect(scaledSize(w, h, side)).toEqual({ w: ow, h: oh });
  });
});

describe('freeImageName', () => {
  it('keeps a name nobody uses', () => {
    expect(freeImageName('image.png', ['photo.jpg'])).toBe('image.png');
  });

  it.each([
    [['image.png'], 'image-2.png'],
    [['image.png', 'image-2.png'], 'image-3.png'],
    [['Image.PNG'], 'image-2.png'],
    [['image.png', 'IMAGE-2.png', 'image-3.png'], 'image-4.png'],
  ])('with %j taken picks %s', (taken, out) => {
    expect(freeImageName('image.png', taken)).toBe(out);
  });

  it('puts the counter at the end of a name without extension', () => {
    expect(freeImageName('screenshot', ['screenshot'])).toBe('screenshot-2');
  });

  it('counts before the last extension only', () => {
    expect(freeImageName('a.b.png', ['a.b.png'])).toBe('a.b-2.png');
  });
});

describe('intakeName', () => {
  it.each([
    ['截图.png', 'image/png', '截图.png'],
    ['', 'image/jpeg', 'image.jpg'],
    ['  ', 'image/webp', 'image.webp'],
    ['a/b.png', 'image/png', 'a-b.png'],
    ['', 'application/x-unknown', 'image.png'],
  ])('%j (%s) → %s', (name, type, out) => {
    expect(intakeName(name, type)).toBe(out);
  });
});
