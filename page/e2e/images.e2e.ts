// Workspace images in the real window: served by address from disk (never
// loaded whole into the page), refreshed when replaced, refused outside the
// rules, remote ones capped, and copied byte for byte as before.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { solidPng } from '../src/import/testing/png';
import { makePng } from '../src/testing/png';
import { AppSession, FIND, openWorkspace, sleep, waitFor } from './webdriver';

// 2,400 bytes of Chinese text: 1,200 of them make an answer of several pieces.
const LONG_LINE = '很长的一段正文。'.repeat(100);
const GOLDEN = join(dirname(fileURLToPath(import.meta.url)), 'golden', 'copy-three-images.html');

// A 1×1 GIF.
const GIF = Buffer.from('R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==', 'base64');

// Three workspace images: by path with a title, as an embed, and by base name
// (two files share it; the first in tree order is the one meant).
const ARTICLE = `# 三张图

第一张按路径：

![第一张](images/one.png "标题一")

第二张是嵌入：

![[two.gif]]

第三张只写了文件名：![](logo.png)
`;

function imageWorkspace(): string {
  const workspace = mkdtempSync(join(tmpdir(), 'pell-images-'));
  mkdirSync(join(workspace, 'images', 'a'), { recursive: true });
  mkdirSync(join(workspace, 'images', 'b'), { recursive: true });
  writeFileSync(join(workspace, 'images', 'one.png'), makePng(6, 4, 1));
  writeFileSync(join(workspace, 'images', 'two.gif'), GIF);
  writeFileSync(join(workspace, 'images', 'a', 'logo.png'), makePng(3, 3, 2));
  writeFileSync(join(workspace, 'images', 'b', 'logo.png'), makePng(5, 2, 3));
  writeFileSync(join(workspace, 'article.md'), ARTICLE);
  return workspace;
}

async function openOn(workspace: string, env: Record<string, string> = {}): Promise<AppSession> {
  const app = await AppSession.start({ navigate: false, env });
  await openWorkspace(app, workspace);
  return app;
}

describe('copy of an article with workspace images', () => {
  let app: AppSession;
  let workspace: string;

  beforeAll(async () => {
    workspace = imageWorkspace();
    app = await openOn(workspace);
    await waitFor(
      'the three images in the preview',
      () =>
        app.execute<boolean>(`${FIND}
          const imgs = [...(find(document, '.art-body')?.querySelectorAll('img') ?? [])];
          return imgs.length === 3 && imgs.every(i => i.complete && i.naturalWidth > 0);`),
      20000,
    );
  });

  afterAll(async () => {
    await app?.dispose();
    rmSync(workspace, { recursive: true, force: true });
  });

  it('hands the clipboard the same HTML as before images were served by address', async () => {
    await app.click(await app.find('.toolbar button[title^="复制为富文本"]'));
    await waitFor(
      'the copy status',
      () => app.execute<boolean>(`return /已复制，去公众号/.test(document.body.innerText)`),
      15000,
    );
    const handed = (await app.invoke<{ html: string; text: string }>('test_clipboard_last')).value!;
    // PELL_UPDATE_GOLDEN=1 records the golden file from the build under test.
    if (process.env.PELL_UPDATE_GOLDEN === '1') {
      mkdirSync(dirname(GOLDEN), { recursive: true });
      writeFileSync(GOLDEN, handed.html);
    }
    expect(handed.html).toBe(readFileSync(GOLDEN, 'utf8'));
    // The images travel as data, the first of the shared base name.
    const sources = [...handed.html.matchAll(/<img src="([^"]*)"/g)].map((m) => m[1]);
    expect(sources).toEqual([
      'data:image/png;base64,' + makePng(6, 4, 1).toString('base64'),
      'data:image/gif;base64,' + GIF.toString('base64'),
      'data:image/png;base64,' + makePng(3, 3, 2).toString('base64'),
    ]);
  });
});

/** The preview article's images: address, decoded width, whether loading ended. */
async function previewImages(app: AppSession): Promise<{ src: string; width: number; complete: boolean }[]> {
  return app.execute(`${FIND}
    return [...(find(document, '.art-body')?.querySelectorAll('img') ?? [])].map(i => ({
      src: i.getAttribute('src'), width: i.naturalWidth, complete: i.complete }));`);
}

describe('a workspace of a few hundred megabytes of images', () => {
  let app: AppSession;
  let workspace: string;
  let outside: string;
  let log: string;

  beforeAll(async () => {
    workspace = mkdtempSync(join(tmpdir(), 'pell-big-images-'));
    outside = mkdtempSync(join(tmpdir(), 'pell-outside-'));
    log = join(outside, 'host.log');
    mkdirSync(join(workspace, 'images', 'photos'), { recursive: true });
    // 160 pictures of 2 MB each: a real PNG with the rest of its size after its end.
    const padding = Buffer.alloc(2 * 1024 * 1024);
    for (let i = 0; i < 160; i++) {
      const png = makePng(64, 48, i + 10);
      writeFileSync(
        join(workspace, 'images', 'photos', `p${String(i).padStart(3, '0')}.png`),
        Buffer.concat([png, padding]),
      );
    }
    for (let i = 0; i < 40; i++)
      writeFileSync(
        join(workspace, `旧文 ${i}.md`),
        `# 旧文 ${i}\n\n![](images/photos/p${String(i).padStart(3, '0')}.png)\n`,
      );
    // The opening answer is too large for one body: the page fetches it in pieces, cut
    // between the bytes of the Chinese text.
    writeFileSync(join(workspace, '长文.md'), '# 长文\n\n' + (LONG_LINE + '\n\n').repeat(1200));
    writeFileSync(join(workspace, 'images', 'swap.png'), solidPng(40, 30, 0xd04020));
    writeFileSync(join(outside, 'secret.png'), makePng(8, 8, 99));
    symlinkSync(join(outside, 'secret.png'), join(workspace, 'images', 'out.png'));
    writeFileSync(join(workspace, 'images', 'notes.txt'), 'not a picture');
    // The newest draft: its first image is one of the photos.
    await sleep(20);
    writeFileSync(
      join(workspace, '最新.md'),
      '# 最新\n\n![第一张](images/photos/p007.png)\n\n![换图](images/swap.png)\n\n![外面的](images/out.png)\n',
    );
    app = await openOn(workspace, { PELL_LOG: log });
  });

  afterAll(async () => {
    await app?.dispose();
    rmSync(workspace, { recursive: true, force: true });
    rmSync(outside, { recursive: true, force: true });
  });

  it('opens and shows the newest draft with its first image', async () => {
    const images = await waitFor(
      'the first image decoded',
      async () => {
        const list = await previewImages(app);
        return list.length === 3 && list[0].width === 64 ? list : null;
      },
      30000,
    );
    expect(images[0].src).toMatch(/^pell-img:\/\/ws\/images\/photos\/p007\.png\?v=\d+-\d+$/);
    // Every draft's text came along: the long one is counted in the sidebar.
    const meta = await app.execute<string>(
      `return [...document.querySelectorAll('.sb-row')].find(r => r.textContent.includes('长文'))?.querySelector('.sb-meta')?.textContent ?? ''`,
    );
    expect(meta).toMatch(/^\d+\.\dk 字$/);
  });

  it("shows a replaced image's new picture in the preview without a reload", async () => {
    await app.execute(`window.__sameDocument = true`);
    const before = await waitFor('the first picture', async () => {
      const swap = (await previewImages(app))[1];
      return swap && swap.width === 40 ? swap : null;
    });
    writeFileSync(join(workspace, 'images', 'swap.png'), solidPng(60, 20, 0x2040d0));
    const after = await waitFor('the new picture', async () => {
      const swap = (await previewImages(app))[1];
      return swap && swap.width === 60 ? swap : null;
    });
    expect(after.src).not.toBe(before.src);
    expect(await app.execute<boolean>(`return window.__sameDocument === true`)).toBe(true);
  });

  it('serves no link out of the workspace, no ".." path and no file that is not an image, and logs why', async () => {
    const outcome = await app.executeAsync<Record<string, number>>(
      `const [addresses, done] = arguments;
       const out = {};
       Promise.all(Object.entries(addresses).map(([key, src]) => new Promise((resolve) => {
         const img = new Image();
         img.onload = () => { out[key] = img.naturalWidth; resolve(); };
         img.onerror = () => { out[key] = -1; resolve(); };
         img.src = src;
       }))).then(() => done(out));`,
      {
        inside: 'pell-img://ws/images/swap.png?v=1-1',
        link: 'pell-img://ws/images/out.png?v=1-1',
        dots: 'pell-img://ws/images/..%2F..%2F' + encodeURIComponent(outside.split('/').pop()!) + '%2Fsecret.png?v=1-1',
        text: 'pell-img://ws/images/notes.txt?v=1-1',
      },
    );
    expect(outcome).toEqual({ inside: 60, link: -1, dots: -1, text: -1 });
    // The preview's own reference to the link shows nothing either.
    expect((await previewImages(app))[2].width).toBe(0);
    const said = await waitFor('the reasons in the log', () => {
      const text = existsSync(log) ? readFileSync(log, 'utf8') : '';
      return /路径越出了工作区/.test(text) && /非法文件名/.test(text) && /不是图片文件/.test(text) ? text : null;
    });
    expect(said).toMatch(/images\/out\.png[^\n]*路径越出了工作区|路径越出了工作区[^\n]*images\/out\.png/);
    expect(said).toMatch(/notes\.txt[^\n]*不是图片文件|不是图片文件[^\n]*notes\.txt/);
  });

  it('opens a draft that came in an answer of several pieces whole', async () => {
    const row = await waitFor('the long draft in the sidebar', () =>
      app.execute<Record<string, string> | null>(
        `return [...document.querySelectorAll('.sb-row')].find(r => r.textContent.includes('长文')) ?? null`,
      ),
    );
    await app.click(Object.values(row)[0]);
    const text = await waitFor(
      'the long draft in the preview',
      () =>
        app.execute<string | null>(`${FIND}
          const body = find(document, '.art-body');
          return body && body.querySelectorAll('p').length >= 1200 ? body.textContent : null;`),
      30000,
    );
    expect(text.split(LONG_LINE).length - 1).toBe(1200);
    expect(text).not.toContain('\ufffd');
  });
});

describe('remote pictures over the cap', () => {
  let app: AppSession;
  let workspace: string;
  let server: Server;
  let base = '';
  let streamed = 0;

  beforeAll(async () => {
    // An "image" that would stream 300 MB.
    server = createServer((req, res) => {
      if (req.url !== '/huge.png') {
        res.writeHead(404);
        res.end();
        return;
      }
      res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': String(300 * 1024 * 1024) });
      const chunk = Buffer.alloc(256 * 1024, 7);
      let sent = 0;
      const pump = () => {
        while (sent < 300 * 1024 * 1024) {
          sent += chunk.length;
          streamed += chunk.length;
          if (!res.write(chunk)) return void res.once('drain', pump);
        }
        res.end();
      };
      res.on('close', () => (sent = Infinity));
      pump();
    });
    await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    workspace = mkdtempSync(join(tmpdir(), 'pell-remote-'));
    writeFileSync(join(workspace, 'a.md'), `# 外链\n\n开头。\n\n![大图](${base}/huge.png)\n\n结尾。\n`);
    app = await openOn(workspace);
  });

  afterAll(async () => {
    await app?.dispose();
    rmSync(workspace, { recursive: true, force: true });
    server.closeAllConnections();
    await new Promise((ok) => server.close(ok));
  });

  it('shows the missing-image note in the preview after fetching no more than the cap', async () => {
    const note = await waitFor(
      'the note',
      () =>
        app.execute<string>(`${FIND}
          return find(document, '.art-body')?.querySelector('[data-missing-image]')?.textContent ?? '';`),
      60000,
    );
    expect(note).toContain(`「大图」（${base}/huge.png）`);
    expect(note).toContain('超过 12 MB');
    // The web view never fetched it; the host stopped at the cap.
    await sleep(500);
    expect(streamed).toBeLessThan(40 * 1024 * 1024);
  });

  it('copies with the picture left as a link and says it was over the cap', async () => {
    const before = streamed;
    await app.click(await app.find('.toolbar button[title^="复制为富文本"]'));
    const status = await waitFor(
      'the copy status',
      () =>
        app.execute<string>(
          `const m = document.body.innerText.match(/已复制，去公众号[^\\n]*/); return m ? m[0] : '';`,
        ),
      60000,
    );
    expect(status).toContain('1 张外链图超过 12 MB，没有抓取，仍是外链');
    expect(streamed - before).toBeLessThan(40 * 1024 * 1024);
    const handed = (await app.invoke<{ html: string }>('test_clipboard_last')).value!;
    expect(handed.html).toContain(`src="${base}/huge.png"`);
  });
});
