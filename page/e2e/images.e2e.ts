// Workspace images in the real window: what copy hands to the clipboard.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { makePng } from '../src/testing/png';
import { APP_URL, AppSession, waitFor } from './webdriver';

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

// Finds a selector in the document or inside any shadow root of the page.
const FIND = `
  const find = (root, sel) => {
    const hit = root.querySelector(sel);
    if (hit) return hit;
    for (const el of root.querySelectorAll('*')) {
      if (el.shadowRoot) {
        const inner = find(el.shadowRoot, sel);
        if (inner) return inner;
      }
    }
    return null;
  };`;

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
  const configDir = join(app.home, 'config', 'com.tarn-editor.app');
  mkdirSync(configDir, { recursive: true });
  writeFileSync(join(configDir, 'vault.txt'), workspace);
  await app.navigate(APP_URL);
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
