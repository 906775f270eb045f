import { describe, expect, it, vi } from 'vitest';

import { builtinTheme } from '../themes';
import { compileWithImageData } from './articleImages';
import { buildImageMap, compile, type ImageMap } from './index';

const theme = builtinTheme('classic');
const info = (size: number) => ({ size, updatedAt: 1700000000000 + size });

// Five images in tree order; two share a base name (the first is the one meant).
const INDEX = {
  'images/one.png': info(11),
  'images/a/logo.png': info(22),
  'images/b/logo.png': info(33),
  'images/unused.jpg': info(44),
  'images/二 号.gif': info(55),
};
const DATA: Record<string, string> = {
  'images/one.png': 'data:image/png;base64,T05F',
  'images/a/logo.png': 'data:image/png;base64,QUxPR08=',
  'images/b/logo.png': 'data:image/png;base64,QkxPR08=',
  'images/unused.jpg': 'data:image/jpeg;base64,VU5VU0VE',
  'images/二 号.gif': 'data:image/gif;base64,VFdP',
};

const ARTICLE = '# 图\n\n![一](images/one.png "标题")\n\n![[二 号.gif]]\n\n文字中间 ![](logo.png) 一张。\n';

const compileWith = (text: string) => (images: ImageMap) => compile(text, theme, images);

describe('compiling with the images of the article only', () => {
  it('gives byte for byte what compiling with every image as data gives, reading only what the article shows', async () => {
    const read = vi.fn(async (path: string) => DATA[path]);
    const article = await compileWithImageData(INDEX, read, compileWith(ARTICLE));
    expect(article.html).toBe(compile(ARTICLE, theme, buildImageMap(DATA)).html);
    expect(read.mock.calls.map((c) => c[0]).sort()).toEqual([
      'images/a/logo.png',
      'images/one.png',
      'images/二 号.gif',
    ]);
  });

  it('reads nothing for an article without workspace images', async () => {
    const read = vi.fn(async (path: string) => DATA[path]);
    const text = '# 无图\n\n![外链](https://example.com/x.png)\n';
    const article = await compileWithImageData(INDEX, read, compileWith(text));
    expect(read).not.toHaveBeenCalled();
    expect(article.html).toBe(compile(text, theme, buildImageMap(DATA)).html);
  });

  it('leaves an unreadable image out, as when the file could not be read at all', async () => {
    const read = vi.fn(async (path: string) => {
      if (path === 'images/a/logo.png') throw '读不了图片 images/a/logo.png：Permission denied';
      return DATA[path];
    });
    const article = await compileWithImageData(INDEX, read, compileWith(ARTICLE));
    // The base name then falls through to the other file of that name, which is read too.
    const { 'images/a/logo.png': _gone, ...rest } = DATA;
    expect(article.html).toBe(compile(ARTICLE, theme, buildImageMap(rest)).html);
    expect(article.html).not.toContain('pell-img:');
    expect(read).toHaveBeenCalledWith('images/b/logo.png');

    const none = vi.fn(async () => Promise.reject('gone'));
    const missing = await compileWithImageData(
      { 'images/one.png': info(1) },
      none,
      compileWith('![一](images/one.png)'),
    );
    expect(missing.html).toContain('本地图片库里没有这张图');
    expect(missing.html).not.toContain('pell-img:');
  });
});
