// Opening a Markdown file from outside (the command line, a file manager's
// "Open with"): its folder opens for that session, the remembered workspace
// stays, and what the author deletes there goes to the desktop's trash.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

import { APP_URL, AppSession, removeTempFolders, tempFolder, waitFor } from './webdriver';

let app: AppSession | null = null;

afterEach(async () => {
  await app?.dispose();
  app = null;
  removeTempFolders();
});

const temp = tempFolder;

// A 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

async function start(config: string, data: string, args: string[] = []): Promise<AppSession> {
  app = await AppSession.start({ env: { XDG_CONFIG_HOME: config, XDG_DATA_HOME: data }, navigate: false, args });
  await app.navigate(APP_URL);
  await waitFor('the editor', () => app!.execute<boolean>(`return !!document.querySelector('.cm-content')`), 15000);
  return app;
}

const editorText = (a: AppSession) =>
  a.execute<string>(
    `return [...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\\n')`,
  );

const statusText = (a: AppSession) =>
  a.execute<string>(`return document.querySelector('.status-line .status-text')?.textContent ?? ''`);

/** The trash's copy of `original` (freedesktop trash: files/ and info/<name>.trashinfo). */
function trashedCopy(data: string, original: string): string | null {
  const info = join(data, 'Trash', 'info');
  if (!existsSync(info)) return null;
  for (const name of readdirSync(info)) {
    const text = readFileSync(join(info, name), 'utf8');
    const path = /^Path=(.*)$/m.exec(text)?.[1];
    if (path && decodeURIComponent(path) === original)
      return join(data, 'Trash', 'files', name.replace(/\.trashinfo$/, ''));
  }
  return null;
}

/** Hovers the sidebar row of the entry `name` as a hand would and clicks its delete button. */
async function deleteRow(a: AppSession, name: string): Promise<void> {
  const button = `.sb-row [aria-label="删除 ${name}"]`;
  const rect = await a.execute<{ x: number; y: number }>(
    `const row = document.querySelector(arguments[0]).closest('.sb-row');
     row.scrollIntoView({ block: 'center' });
     const r = row.getBoundingClientRect();
     return { x: r.left + r.width / 3, y: r.top + r.height / 2 };`,
    button,
  );
  await a.movePointer(rect.x, rect.y);
  await a.click(await a.find(button));
}

describe('a file opened from outside', () => {
  it('opens in its folder for the session and deleting there goes to the trash', async () => {
    const workspace = temp('pell-ws-');
    writeFileSync(join(workspace, 'mine.md'), '# 我的稿子\n');
    const downloads = temp('pell-downloads-');
    writeFileSync(join(downloads, 'README.md'), '# 读我\n\n下载来的说明。\n');
    writeFileSync(join(downloads, 'old.md'), '# 旧的\n');
    mkdirSync(join(downloads, 'images'));
    writeFileSync(join(downloads, 'images', 'photo-1.png'), PNG);
    writeFileSync(join(downloads, 'images', 'photo-2.png'), PNG);
    const config = temp('pell-config-');
    const data = temp('pell-data-');
    mkdirSync(join(config, 'com.tarn-editor.app'), { recursive: true });
    const pointer = join(config, 'com.tarn-editor.app', 'vault.txt');
    writeFileSync(pointer, workspace);

    const a = await start(config, data, [join(downloads, 'README.md')]);
    await waitFor('the opened file', async () => (await editorText(a)).includes('下载来的说明。'));
    expect(await a.execute<string>(`return document.querySelector('.sb-vault-name')?.textContent ?? ''`)).toBe(
      downloads.split('/').pop(),
    );
    // Remembered a moment after opening, if at all: give it the time.
    await new Promise((r) => setTimeout(r, 500));
    expect(readFileSync(pointer, 'utf8')).toBe(workspace);

    await a.acceptConfirmations();
    await deleteRow(a, 'old.md');
    await waitFor('the entry to go', () => !existsSync(join(downloads, 'old.md')), 5000);
    await waitFor('the trash message', async () => (await statusText(a)) === '「old.md」已移到废纸篓');
    const old = trashedCopy(data, join(downloads, 'old.md'));
    expect(old && readFileSync(old, 'utf8')).toBe('# 旧的\n');

    await a.click(await a.find('.sb-cleanup'));
    await waitFor('the images to go', () => readdirSync(join(downloads, 'images')).length === 0, 5000);
    await waitFor('the clean-up message', async () => (await statusText(a)) === '2 张未引用图片已移到废纸篓');
    for (const name of ['photo-1.png', 'photo-2.png']) {
      const copy = trashedCopy(data, join(downloads, 'images', name));
      expect(copy && readFileSync(copy).equals(PNG)).toBe(true);
    }

    // The next plain start is back in the remembered workspace.
    await a.dispose();
    app = null;
    const b = await start(config, data);
    await waitFor('the remembered workspace', async () => (await editorText(b)).includes('我的稿子'));
    expect(readFileSync(pointer, 'utf8')).toBe(workspace);
  }, 120000);
});
