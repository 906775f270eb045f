// Typing in the real window: the preview follows edits by patching the
// blocks that changed, and whatever reads the article right after a key
// (copy) gets the text with that key.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { AppSession, openWorkspace, waitFor } from './webdriver';

const ART = `document.querySelector('.preview-pane .art-host')?.shadowRoot`;
const KEY_CONTROL = '\uE009';
const KEY_END = '\uE010';
const KEY_ENTER = '\uE007';

// 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

const paragraphs = Array.from({ length: 40 }, (_, i) => `第 ${i + 1} 段，写一些字让文章足够长，预览可以滚动。`);
const ARTICLE = ['# 打字测试', '![点](images/dot.png)', ...paragraphs].join('\n\n') + '\n';

describe('typing in the real window', () => {
  let app: AppSession;
  let workspace: string;

  beforeAll(async () => {
    workspace = mkdtempSync(join(tmpdir(), 'pell-typing-'));
    mkdirSync(join(workspace, 'images'));
    writeFileSync(join(workspace, 'images', 'dot.png'), PNG);
    writeFileSync(join(workspace, '打字.md'), ARTICLE);
    app = await AppSession.start({ navigate: false });
    await openWorkspace(app, workspace);
    await waitFor(
      'the picture in the preview',
      () =>
        app.execute<boolean>(
          `const i = ${ART}?.querySelector('.art-body img'); return !!i && i.complete && i.naturalWidth > 0`,
        ),
      20000,
    );
  });

  afterAll(async () => {
    await app?.dispose();
    rmSync(workspace, { recursive: true, force: true });
  });

  const previewHas = (text: string) =>
    app.execute<boolean>(`return ${ART}.querySelector('.art-body').textContent.includes(arguments[0])`, text);

  it('shows typed text in the preview and keeps the picture and untouched blocks as they were', async () => {
    // Marks on the nodes a full re-render would replace.
    await app.execute(`
      const body = ${ART}.querySelector('.art-body');
      body.querySelector('img').__kept = true;
      body.querySelector('[data-line]').__kept = true;`);
    await app.click(await app.find('.cm-content'));
    await app.typeKeys(KEY_CONTROL + KEY_END + KEY_CONTROL + KEY_ENTER + KEY_ENTER + '新写的一段');
    await waitFor('the typed text in the preview', () => previewHas('新写的一段'), 10000);
    // The editor scrolled to its end, and the preview followed: the new paragraph is in view.
    await waitFor("the new paragraph in the preview's view", () =>
      app.execute<boolean>(`
        const a = document.querySelector('.art-scroll');
        const p = [...${ART}.querySelectorAll('.art-body p')].find((el) => el.textContent === '新写的一段');
        if (!p || a.scrollTop === 0) return false;
        const box = a.getBoundingClientRect(), r = p.getBoundingClientRect();
        return r.top >= box.top && r.bottom <= box.bottom;`),
    );
    const kept = await app.execute<{ img: boolean; block: boolean; loaded: boolean; blocks: number }>(`
      const body = ${ART}.querySelector('.art-body');
      const img = body.querySelector('img');
      return { img: img.__kept === true, block: body.querySelector('[data-line]').__kept === true,
               loaded: img.complete && img.naturalWidth > 0, blocks: body.querySelectorAll(':scope > p').length };`);
    expect(kept).toEqual({ img: true, block: true, loaded: true, blocks: paragraphs.length + 2 });
    // Line markers of the new block count from the file's first line.
    const line = await app.execute<string>(`
      return [...${ART}.querySelectorAll('.art-body [data-line]')].find((el) => el.textContent === '新写的一段')?.getAttribute('data-line') ?? ''`);
    expect(line).toBe(String(ARTICLE.split('\n').length + 1));
  });

  it('deleting the picture line removes it from the preview, and undo brings it back', async () => {
    const before = await app.execute<number>(`return ${ART}.querySelectorAll('.art-body img').length`);
    expect(before).toBe(1);
    // The picture's line is the third: Ctrl+Home, two lines down, select the line and delete it.
    await app.typeKeys(KEY_CONTROL + '\uE011' + KEY_CONTROL + '\uE015\uE015' + '\uE008\uE010\uE008' + '\uE003');
    await waitFor('the picture gone from the preview', () =>
      app.execute<boolean>(`return ${ART}.querySelectorAll('.art-body img').length === 0`),
    );
    await app.typeKeys(KEY_CONTROL + 'z' + KEY_CONTROL);
    await waitFor('the picture back', () =>
      app.execute<boolean>(
        `const i = ${ART}.querySelector('.art-body img'); return !!i && i.complete && i.naturalWidth > 0`,
      ),
    );
  });

  it('copies the text typed just before, even while the preview still waits for a pause', async () => {
    const copy = await app.find('.toolbar button[title^="复制为富文本"]');
    await app.typeKeys(KEY_CONTROL + KEY_END + KEY_CONTROL + '末尾');
    await app.click(copy);
    await waitFor(
      'the copy status',
      () => app.execute<boolean>(`return document.body.innerText.includes('已复制，去公众号')`),
      15000,
    );
    const html = execFileSync('xclip', ['-selection', 'clipboard', '-t', 'text/html', '-o'], {
      env: process.env,
    }).toString();
    expect(html).toContain('新写的一段末尾');
  });
});
