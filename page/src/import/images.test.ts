// @vitest-environment jsdom
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { HttpFetcher } from '../platform/http';
import { buildImageMap, compile, scanImageRefs } from '../render/index';
import {
  downloadImages,
  findRemoteImages,
  imageBase,
  importImageName,
  localDestination,
  MAX_IMPORT_IMAGES,
  rewriteImages,
  type DownloadOptions,
} from './images';
import { importedMessage, importWebPage, type ImportEnv } from './importWebPage';
import { nodeFetcher } from './testing/nodeFetcher';
import { ARTICLE_TITLE, RED_PNG, startStandIn, type StandIn } from './testing/standIn';

let stand: StandIn;
let warn: ReturnType<typeof vi.spyOn>;

beforeAll(async () => {
  stand = await startStandIn();
});

afterAll(async () => {
  await stand.close();
});

beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});

/** A workspace image folder in memory, like the store's addImage. */
function folder() {
  const files = new Map<string, string>();
  const addImage = async (name: string, dataUri: string) => {
    files.set(name, dataUri);
    return 'images/' + name;
  };
  return { files, addImage };
}

function options(patch: Partial<DownloadOptions> = {}): DownloadOptions {
  const { addImage } = folder();
  return { title: 'T', addImage, taken: new Set(), fetcher: nodeFetcher, cache: new Map(), ...patch };
}

describe('image names', () => {
  it.each([
    ['My Great Article', 'My-Great-Article'],
    ['  a/b\\c:d*e?f"g<h>i|j  ', 'abcdefghij'],
    ['..--Title--..', 'Title'],
    ['one two three four five six seven', 'one-two-three-four-five'],
    ['abcdefgh-ijklmnopqrstuvwxyz', 'abcdefgh'],
    ['abc-defghijklmnopqrstuvwxyz', 'abc-defghijklmnopqrstuvw'],
    ['Short-words-only-here', 'Short-words-only-here'],
    ['', 'web'],
    ['///', 'web'],
    ['导入测试：一篇 微信文章', '导入测试：一篇-微信文章'],
    ['tab\tand\nnew\u0001line', 'tab-and-newline'],
    ['一文读懂大模型推理加速技术(vLLM、TensorRT)对比', '一文读懂大模型推理加速技术(vLLM、Tenso'],
    ['发票\u202Egnp.exe\u2066\u200f', '发票gnp.exe'],
    ['a'.repeat(23) + '😀尾', 'a'.repeat(23)],
    ['a'.repeat(22) + '😀尾', 'a'.repeat(22) + '😀'],
    ['broken \ud800 pair', 'broken-pair'],
  ])('the stem for %j is %j', (title, base) => {
    expect(imageBase(title)).toBe(base);
  });

  const titles = [
    '一文读懂大模型推理加速技术(vLLM、TensorRT)对比',
    '中文编码 %E4%B8%AD 与 100% 纯',
    'a) b (c',
    '发票\u202Egnp.exe',
    '长'.repeat(300),
    '😀'.repeat(300),
    'x <y> \\ z',
  ];
  it.each(titles)('names from %j are file names that read back through a Markdown image', (title) => {
    const name = importImageName(title, 1, 'data:image/png;base64,AA', new Set());
    expect(new TextEncoder().encode(name).length).toBeLessThanOrEqual(255);
    expect(name).not.toMatch(/[\p{Cc}\p{Cf}\p{Cs}\\/]/u);
    const path = 'images/' + name;
    const markdown = rewriteImages(
      '前\n\n![图](https://x.example/1.png)\n\n后',
      new Map([['https://x.example/1.png', path]]),
    );
    // The draft shows the stored image, and counts as referring to it.
    const html = compile(markdown, undefined, buildImageMap({ [path]: 'data:image/png;base64,QUJD' })).body;
    expect(html).toContain('<img src="data:image/png;base64,QUJD" alt="图"');
    expect(scanImageRefs(markdown).has(name)).toBe(true);
    expect(findRemoteImages(markdown)).toEqual([]);
  });

  it.each([
    ['images/plain-1.png', 'images/plain-1.png'],
    ['images/a(b)-1.png', 'images/a(b)-1.png'],
    ['images/a(b-1.png', 'images/a%28b-1.png'],
    ['images/a)b(-1.png', 'images/a%29b%28-1.png'],
    ['images/100%-1.png', 'images/100%25-1.png'],
    ['images/a b<c>\\d.png', 'images/a%20b%3Cc%3E%5Cd.png'],
  ])('writes %j as the destination %j', (path, dest) => {
    expect(localDestination(path)).toBe(dest);
  });

  it.each([
    ['data:image/jpeg;base64,AA', 'jpg'],
    ['data:image/jpg;base64,AA', 'jpg'],
    ['data:image/png;base64,AA', 'png'],
    ['data:image/gif;base64,AA', 'gif'],
    ['data:image/webp;base64,AA', 'webp'],
    ['data:image/avif;base64,AA', 'avif'],
    ['data:image/svg+xml;base64,AA', 'svg'],
    ['data:image/bmp;base64,AA', 'bmp'],
    ['data:image/x-icon;base64,AA', 'jpg'],
  ])('%s gets the extension %s', (uri, ext) => {
    expect(importImageName('t', 3, uri, new Set())).toBe('t-3.' + ext);
  });

  it('counts up past names already taken and records the chosen one', () => {
    const taken = new Set(['t-1.png', 't-1-2.png']);
    expect(importImageName('t', 1, 'data:image/png;base64,AA', taken)).toBe('t-1-3.png');
    expect(taken.has('t-1-3.png')).toBe(true);
    expect(importImageName('t', 1, 'data:image/png;base64,AA', taken)).toBe('t-1-4.png');
  });

  it('never gives a name that leaves the image folder', () => {
    for (const title of ['../../etc/passwd', '..', '/abs/path', 'a\\..\\b', '.hidden']) {
      const name = importImageName(title, 1, 'data:image/png;base64,AA', new Set());
      expect(name).not.toMatch(/[\\/]/);
      expect(name.startsWith('.')).toBe(false);
    }
  });
});

describe('finding and rewriting image links', () => {
  it('finds http(s) destinations in order, skipping embeds and local paths', () => {
    const md = [
      '![a](https://x.example/1.png)',
      '![[embed.png]]',
      '![b](images/local.png)',
      '![c](<HTTP://x.example/with space.png>)',
      '![d](https://x.example/a(1).png "title")',
      '![e](https://x.example/open(.png)',
      '![f](https://x.example/',
      'next line)',
    ].join('\n');
    expect(findRemoteImages(md).map((l) => l.address)).toEqual([
      'https://x.example/1.png',
      'HTTP://x.example/with space.png',
      'https://x.example/a(1).png',
    ]);
  });

  it.each([
    ['escaped brackets', '![图\\[1\\]](https://x.example/1.png)'],
    ['nested brackets', '![图[1] [2]](https://x.example/1.png)'],
    ['an escaped back-slash before the end', '![a\\\\](https://x.example/1.png)'],
    ['a label over two lines', '![第一行\n第二行](https://x.example/1.png)'],
  ])('finds an image whose alt text holds %s', (_label, md) => {
    expect(findRemoteImages(md).map((l) => l.address)).toEqual(['https://x.example/1.png']);
    const out = rewriteImages(md, new Map([['https://x.example/1.png', 'images/t-1.png']]));
    expect(out).toBe(md.replace('https://x.example/1.png', 'images/t-1.png'));
    expect(scanImageRefs(out).has('t-1.png')).toBe(true);
  });

  it.each([
    ['an unclosed label', '![图\\](https://x.example/1.png)'],
    ['a label across a blank line', '![甲\n\n乙](https://x.example/1.png)'],
  ])('finds no image in %s', (_label, md) => {
    expect(findRemoteImages(md)).toEqual([]);
  });

  it('rewrites only stored addresses and keeps titles', () => {
    const md = '![a](https://x.example/1.png "one") and ![b](https://x.example/2.png) ![c](<https://x.example/1.png>)';
    const out = rewriteImages(md, new Map([['https://x.example/1.png', 'images/t-1.png']]));
    expect(out).toBe('![a](images/t-1.png "one") and ![b](https://x.example/2.png) ![c](images/t-1.png)');
  });
});

describe('downloading images', () => {
  it('stores good images, counts the failures as missed and rewrites the text', async () => {
    const { files, addImage } = folder();
    const progress: [number, number][] = [];
    const md = ['ok', 'slow', 'missing', 'html', 'huge', 'ok']
      .map((name) => `![${name}](${stand.base}/img/${name === 'ok' ? 'a' : name}.png)`)
      .join('\n\n');
    const result = await downloadImages(
      md,
      options({
        title: ARTICLE_TITLE,
        addImage,
        onProgress: (done, total) => progress.push([done, total]),
      }),
    );
    expect(result.saved).toBe(2);
    expect(result.missed).toBe(3);
    expect([...files.keys()].sort()).toEqual(['导入测试：一篇-微信文章-1.png', '导入测试：一篇-微信文章-2.png']);
    expect(files.get('导入测试：一篇-微信文章-1.png')).toBe('data:image/png;base64,' + RED_PNG.toString('base64'));
    expect(result.markdown.split('\n\n')).toEqual([
      '![ok](images/导入测试：一篇-微信文章-1.png)',
      '![slow](images/导入测试：一篇-微信文章-2.png)',
      `![missing](${stand.base}/img/missing.png)`,
      `![html](${stand.base}/img/html.png)`,
      `![huge](${stand.base}/img/huge.png)`,
      '![ok](images/导入测试：一篇-微信文章-1.png)',
    ]);
    expect(progress.map((p) => p[1])).toEqual([5, 5, 5, 5, 5]);
    expect(progress.map((p) => p[0])).toEqual([1, 2, 3, 4, 5]);
  });

  it('asks for images with the image origin as referer', async () => {
    await downloadImages(`![](${stand.base}/img/a.png?r=referer)`, options());
    const seen = [...stand.requests].reverse().find((r) => r.path === '/img/a.png')!;
    expect(seen.headers.referer).toBe(stand.base);
    expect(seen.headers['user-agent']).toBe('Mozilla/5.0 (compatible; PellEditor/1.0)');
  });

  it('stores at most 60 images, three at a time, and counts the rest as missed', async () => {
    let running = 0;
    let most = 0;
    const counting: HttpFetcher = async (url, o) => {
      running++;
      most = Math.max(most, running);
      try {
        return await nodeFetcher(url, o);
      } finally {
        running--;
      }
    };
    const md = Array.from({ length: 70 }, (_, i) => `![](${stand.base}/img/n/${i + 1}.png)`).join('\n');
    const totals = new Set<number>();
    const result = await downloadImages(md, options({ fetcher: counting, onProgress: (_d, t) => totals.add(t) }));
    expect(result.saved).toBe(MAX_IMPORT_IMAGES);
    expect(result.missed).toBe(10);
    expect(most).toBe(3);
    expect([...totals]).toEqual([60]);
    expect(result.markdown).toContain('![](images/T-60.png)');
    expect(result.markdown).toContain(`![](${stand.base}/img/n/61.png)`);
  });

  it('names a second import of the same article past the first one', async () => {
    const taken = new Set<string>();
    const md = `![](${stand.base}/img/a.png)\n![](${stand.base}/img/slow.png)`;
    const first = await downloadImages(md, options({ title: 'Same', taken }));
    const second = await downloadImages(md, options({ title: 'Same', taken }));
    expect(first.markdown).toBe('![](images/Same-1.png)\n![](images/Same-2.png)');
    expect(second.markdown).toBe('![](images/Same-1-2.png)\n![](images/Same-2-2.png)');
  });

  it('counts an image that cannot be written as missed, with a warning', async () => {
    const result = await downloadImages(
      `![](${stand.base}/img/a.png)`,
      options({
        addImage: async () => {
          throw new Error('disk full');
        },
      }),
    );
    expect(result).toMatchObject({ saved: 0, missed: 1 });
    expect(warn).toHaveBeenCalledWith('导入图片写盘失败', 'T-1.png', expect.any(Error));
  });

  it('stops with 已取消 when aborted midway and stores nothing more', async () => {
    stand.slowMs = 400;
    const controller = new AbortController();
    const { files, addImage } = folder();
    const md = [
      `![](${stand.base}/img/slow.png)`,
      ...Array.from({ length: 9 }, (_, i) => `![](${stand.base}/img/n/${i + 100}.png)`),
    ].join('\n');
    const run = downloadImages(
      md,
      options({
        addImage,
        signal: controller.signal,
        onProgress: (done) => {
          if (done === 2) controller.abort();
        },
      }),
    );
    await expect(run).rejects.toThrow('已取消');
    expect(files.size).toBeLessThan(10);
    expect([...files.keys()]).not.toContain('T-1.png');
    stand.slowMs = 300;
  });
});

describe('importing a page', () => {
  const env = (): ImportEnv => ({
    fetcher: nodeFetcher,
    readerUrl: stand.readerUrl,
    wechatArticleHost: '127.0.0.1',
    readerKey: '',
    imageCache: new Map(),
  });

  it('builds the draft text with the source line and stored images', async () => {
    const { files, addImage } = folder();
    const address = stand.base + '/s/article';
    const result = await importWebPage(address, { withImages: true, addImage, taken: new Set() }, env());
    expect(result.title).toBe(ARTICLE_TITLE);
    expect(result).toMatchObject({ saved: 2, missed: 3 });
    expect(files.size).toBe(2);
    const lines = result.markdown.split('\n');
    expect(lines[0]).toBe('# ' + ARTICLE_TITLE);
    expect(lines[2]).toBe(`> 来源：[127.0.0.1](${address}) · 小 明 · 示例公众号 · 2024-06-10`);
    expect(result.markdown).toContain('![红图](images/导入测试：一篇-微信文章-1.png)');
    expect(result.markdown.endsWith('最后一段。\n')).toBe(true);
  });

  it('stores the images of a page whose alt texts hold brackets and markup, and points the draft at them', async () => {
    const { files, addImage } = folder();
    const address = stand.base + '/s/tricky/brackets';
    const result = await importWebPage(address, { withImages: true, addImage, taken: new Set() }, env());
    expect(result).toMatchObject({ saved: 2, missed: 0 });
    expect([...files.keys()].sort()).toEqual(['方括号-1.png', '方括号-2.png']);
    expect(result.markdown).toContain('\n\n![图\\[1\\]](images/方括号-1.png)\n\n');
    expect(result.markdown).toContain('\n\n![示意图 \\*一\\* a\\_b](images/方括号-2.png)\n');
    expect(result.markdown).not.toContain(stand.base + '/img/');
    expect(result.markdown).toContain('前**两侧有空格**后');
  });

  it('keeps remote addresses with images off', async () => {
    const addImage = vi.fn();
    const result = await importWebPage(
      'https://www.example.com/article',
      { withImages: false, addImage, taken: new Set() },
      env(),
    );
    expect(result).toMatchObject({ title: '普通网页标题', saved: 0, missed: 0 });
    expect(addImage).not.toHaveBeenCalled();
    expect(result.markdown).toBe(
      [
        '# 普通网页标题',
        '> 来源：[example.com](https://www.example.com/article) · 作者甲 · 2024-01-02',
        '第一段文字。',
        `![红色](${stand.base}/img/a.png)`,
        `![](${stand.base}/img/slow.png)`,
        '最后一段。',
      ].join('\n\n') + '\n',
    );
  });

  it('starts an untitled article with the source line', async () => {
    const result = await importWebPage(
      'https://example.com/untitled',
      { withImages: true, addImage: vi.fn(), taken: new Set() },
      env(),
    );
    expect(result.title).toBe('');
    expect(result.markdown).toBe('> 来源：[example.com](https://example.com/untitled)\n\n没有标题的正文。\n');
  });

  it('writes nothing when the fetch fails', async () => {
    const addImage = vi.fn();
    await expect(
      importWebPage(stand.base + '/s/verify', { withImages: true, addImage, taken: new Set() }, env()),
    ).rejects.toThrow('微信要求验证');
    expect(addImage).not.toHaveBeenCalled();
  });

  it.each([
    [0, 0, '已导入「草稿」'],
    [3, 0, '已导入「草稿」，存了 3 张图'],
    [3, 2, '已导入「草稿」，存了 3 张图（2 张没抓到，正文里还是外链）'],
    [0, 2, '已导入「草稿」（2 张没抓到，正文里还是外链）'],
  ])('reports %i stored and %i missed as %j', (saved, missed, message) => {
    expect(importedMessage('草稿', saved, missed)).toBe(message);
  });
});
