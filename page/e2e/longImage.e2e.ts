// "长图" in the real window: the PNG the application writes, read back and
// looked at pixel by pixel.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

import { builtinTheme } from '../src/themes/index';
import { noisePng, solidPng } from '../src/import/testing/png';
import { UPLOAD_PIECE } from '../src/platform/bridge';
import { countColour, decodePng, hexColour, pixel, pngSize } from './png';
import { APP_URL, AppSession, sleep, waitFor } from './webdriver';

const CYAN = 0x00c8f0;
let app: AppSession | null = null;
let workspace: string | null = null;

afterEach(async () => {
  if (app) {
    const home = app.home;
    try {
      await app.dispose();
    } catch {
      for (let i = 0; i < 20 && existsSync(home); i++) {
        await sleep(250);
        try {
          rmSync(home, { recursive: true, force: true });
        } catch {
          // still busy
        }
      }
    }
  }
  app = null;
  if (workspace) rmSync(workspace, { recursive: true, force: true });
  workspace = null;
});

/** The application on a workspace with `files`, showing `active` in `themeId`. */
async function openWorkspace(
  files: Record<string, string | Buffer>,
  active: string,
  themeId: string,
): Promise<{ a: AppSession; dir: string; out: string }> {
  const dir = mkdtempSync(join(tmpdir(), 'pell-long-'));
  workspace = dir;
  for (const [path, content] of Object.entries(files)) {
    mkdirSync(join(dir, path, '..'), { recursive: true });
    writeFileSync(join(dir, path), content);
  }
  app = await AppSession.start({ navigate: false });
  const config = join(app.home, 'config', 'com.tarn-editor.app');
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, 'vault.txt'), dir);
  writeFileSync(
    join(config, 'prefs.json'),
    JSON.stringify({ [dir]: { themeId, densityId: 'standard', linkFootnotes: false, activeId: active } }),
  );
  await app.navigate(APP_URL);
  await waitFor('the editor', () => app!.execute<boolean>(`return !!document.querySelector('.cm-content')`), 15000);
  const out = join(app.home, 'exports');
  mkdirSync(out, { recursive: true });
  await answerSaveDialog(app, out);
  return { a: app, dir, out };
}

/**
 * The test hook for the native save dialog (a GTK window WebDriver cannot
 * reach): the host answers it with `folder` plus the suggested name.
 */
async function answerSaveDialog(a: AppSession, folder: string): Promise<void> {
  const done = await a.invoke('test_save_folder', { folder });
  if (!done.ok) throw new Error('save hook: ' + done.error);
}

async function exportImage(a: AppSession, file: string, status: string | RegExp = '长图已导出'): Promise<Buffer> {
  const before = existsSync(file) ? readFileSync(file) : null;
  const button = await waitFor('the 长图 button', async () => {
    const ref = await a.execute<Record<string, string> | null>(
      `return [...document.querySelectorAll('.toolbar button')].find((b) => b.textContent === '长图') ?? null`,
    );
    const key = ref && Object.keys(ref).find((k) => k.startsWith('element-'));
    return key ? ref![key] : undefined;
  });
  await a.click(button);
  // Watch the file system, not the page: frequent script calls slow the web view's own work.
  const end = Date.now() + 150000;
  let last = -1;
  for (;;) {
    await sleep(1000);
    const size = existsSync(file) ? statSync(file).size : -1;
    const fresh = size > 0 && (before === null || !readFileSync(file).equals(before));
    if (fresh && size === last) break;
    last = fresh ? size : -1;
    if (Date.now() > end) throw new Error('no picture written to ' + file);
  }
  const said = await waitFor('the status', () =>
    a.execute<string>(`return document.querySelector('.status-text')?.textContent ?? ''`),
  );
  if (typeof status === 'string') expect(said).toBe(status);
  else expect(said).toMatch(status);
  await waitFor('the button back', () =>
    a.execute<boolean>(
      `return [...document.querySelectorAll('.toolbar button')].some((b) => b.textContent === '长图' && !b.disabled)`,
    ),
  );
  return readFileSync(file);
}

const cream = builtinTheme('cream');

describe('long image in the real window', () => {
  it(
    'saves a 750 px wide PNG in the theme, with a workspace image, and grows with the article',
    { timeout: 300000 },
    async () => {
      const short = '# 长图标题\n\n第一段正文。\n\n![青色](images/cyan.png)\n\n结尾。\n';
      const { a, dir, out } = await openWorkspace(
        { 'notes/长图: 测试.md': short, 'images/cyan.png': solidPng(120, 60, CYAN) },
        'notes/长图: 测试.md',
        'cream',
      );
      const file = join(out, '长图_ 测试.png');
      const first = decodePng(await exportImage(a, file));
      expect(first.width).toBe(750);
      expect(first.height % 2).toBe(0);
      // Paper colour in the corners (padding included), the heading colour in the title, the image's own colour.
      expect(pixel(first, 0, 0)).toEqual(hexColour(cream.body.bg!));
      expect(pixel(first, first.width - 1, first.height - 1)).toEqual(hexColour(cream.body.bg!));
      expect(countColour(first, hexColour(cream.heading.color), 2)).toBeGreaterThan(50);
      expect(countColour(first, hexColour('#' + CYAN.toString(16).padStart(6, '0')), 0)).toBeGreaterThan(100 * 40);
      // Not blank: text in the body colour as well.
      expect(countColour(first, hexColour(cream.body.bg!), 0)).toBeLessThan(first.width * first.height);

      // A longer article (an outside edit the window picks up) makes a taller picture; with a
      // photo of noise it is too large for one upload and arrives whole all the same.
      writeFileSync(join(dir, 'images/noise.png'), noisePng(300, 1600));
      const longer = short + '\n' + '更多的段落，让文章变长。\n\n'.repeat(40) + '![噪点](images/noise.png)\n';
      writeFileSync(join(dir, 'notes/长图: 测试.md'), longer);
      await waitFor('the longer text in the editor', () =>
        a.execute<boolean>(`return document.querySelector('.cm-content').textContent.includes('更多的段落')`),
      );
      const bytes = await exportImage(a, file);
      expect(bytes.length).toBeGreaterThan(UPLOAD_PIECE);
      const second = decodePng(bytes);
      expect(second.width).toBe(750);
      expect(second.height).toBeGreaterThan(first.height + 40 * 2 * 20 + 1600);
      expect(pixel(second, second.width - 1, second.height - 1)).toEqual(hexColour(cream.body.bg!));
    },
  );

  it(
    'draws every image on the first export after start, notes one that cannot load, and wraps long code lines',
    { timeout: 300000 },
    async () => {
      const MAGENTA = 0xd01890;
      const GREEN = 0x20b040;
      const code = (line: string) => '```\n' + line + '\n```\n';
      const text = (line: string) =>
        '# 首次导出\n\n![大图](images/big.png)\n\n![[second.png]]\n\n![外链](http://127.0.0.1:9/gone.png)\n\n' +
        code(line) +
        '\n结尾。\n';
      // Pictures this large are decoded late inside the drawing unless told otherwise.
      const { a, dir, out } = await openWorkspace(
        {
          'a.md': text('short();'),
          'images/big.png': solidPng(2400, 1800, MAGENTA),
          'images/second.png': solidPng(2000, 1500, GREEN),
        },
        'a.md',
        'classic',
      );
      const file = join(out, 'a.png');
      const png = decodePng(await exportImage(a, file, '长图已导出，但有 1 张图片加载不了（外链），图中已注明'));
      // Both images fill their boxes (335 px wide at scale 2, in proportion).
      const box = (w: number, h: number) => 2 * 335 * Math.round((335 * h) / w) * 2;
      expect(countColour(png, hexColour('#d01890'), 2)).toBeGreaterThan(box(2400, 1800) * 0.9);
      expect(countColour(png, hexColour('#20b040'), 2)).toBeGreaterThan(box(2000, 1500) * 0.9);

      // A code line far wider than the picture wraps instead of being cut off.
      writeFileSync(join(dir, 'a.md'), text('wide(' + 'x'.repeat(400) + ');'));
      await waitFor('the wide line in the editor', () =>
        a.execute<boolean>(`return document.querySelector('.cm-content').textContent.includes('xxxxxxxxxx')`),
      );
      const wide = pngSize(await exportImage(a, file, /^长图已导出/));
      expect(wide.height).toBeGreaterThan(png.height + 2 * 5 * 18);
    },
  );

  it('draws an article too tall for scale 2 at scale 1', { timeout: 300000 }, async () => {
    const text = '# 很长的文章\n\n' + Array.from({ length: 420 }, (_, i) => `第 ${i + 1} 段。`).join('\n\n') + '\n';
    const { a, out } = await openWorkspace({ 'long.md': text }, 'long.md', 'classic');
    const size = pngSize(await exportImage(a, join(out, 'long.png')));
    expect(size.width).toBe(375);
    expect(size.height).toBeGreaterThan(15000);
    expect(size.height).toBeLessThanOrEqual(30000);
  });
});
