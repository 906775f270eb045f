// Writing in the real window: onboarding, the first draft, autosave, outside
// edits and conflicts, sidebar rename and delete, pasted images.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';

import { AppSession, openWorkspace, sleep, waitFor } from './webdriver';

const KEY_END = '\uE010';
const KEY_CONTROL = '\uE009';
const KEY_ENTER = '\uE007';

let app: AppSession | null = null;
let workspace: string | null = null;
// The clipboard owner of a pasted file and the folder holding the file.
let xclip: ChildProcess | null = null;
let copiedDir: string | null = null;

afterEach(async () => {
  if (xclip && xclip.exitCode === null) xclip.kill();
  xclip = null;
  if (copiedDir) rmSync(copiedDir, { recursive: true, force: true });
  copiedDir = null;
  if (app) {
    const home = app.home;
    try {
      await app.dispose();
    } catch {
      // The web process may still be writing its shader cache; try again once it settled.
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

/** Starts the application with `files` in a fresh workspace it remembers. */
async function startOnFiles(files: Record<string, string> = {}): Promise<{ app: AppSession; dir: string }> {
  const dir = mkdtempSync(join(tmpdir(), 'pell-ws-'));
  workspace = dir;
  for (const [path, content] of Object.entries(files)) {
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    writeFileSync(join(dir, path), content);
  }
  app = await AppSession.start({ navigate: false });
  await openWorkspace(app, dir);
  await waitFor('the editor', () => app!.execute<boolean>(`return !!document.querySelector('.cm-content')`), 15000);
  return { app, dir };
}

/** An element reference, whatever key the driver uses for it. */
function elementId(ref: Record<string, string> | null | undefined): string | undefined {
  if (!ref) return undefined;
  const key = Object.keys(ref).find((k) => k.startsWith('element-'));
  return key ? ref[key] : undefined;
}

async function element(a: AppSession, css: string): Promise<string> {
  const id = elementId(
    await a.execute<Record<string, string> | null>('return document.querySelector(arguments[0])', css),
  );
  if (!id) throw new Error('no element ' + css);
  return id;
}

function editorText(a: AppSession): Promise<string> {
  return a.execute<string>(`
    return [...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\\n');`);
}

async function typeAtEnd(a: AppSession, text: string): Promise<void> {
  const content = await element(a, '.cm-content');
  await a.click(content);
  await a.sendKeys(content, KEY_CONTROL + KEY_END + KEY_CONTROL + text);
}

const read = (path: string) => readFileSync(path, 'utf8');

/** Answers the native confirmation box with "yes" (a GTK dialog WebDriver cannot reach). */
const acceptConfirmations = (a: AppSession) => a.acceptConfirmations();

/**
 * Pastes an image file the way a person does: the image (drawn by `script` in the page, which
 * returns a Blob) is saved as `name`, copied to the X clipboard as a file (xclip, text/uri-list,
 * as file managers offer it) and pasted into the editor with Ctrl+V.
 */
async function pasteImageFile(a: AppSession, name: string, script: string): Promise<void> {
  const b64 = await a.executeAsync<string>(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const blob = await (async () => { ${script} })();
      const url = await new Promise((r) => { const f = new FileReader(); f.onload = () => r(f.result); f.readAsDataURL(blob); });
      return url.slice(url.indexOf(',') + 1);
    })().then(done, (e) => done('error ' + e));`);
  expect(b64.startsWith('error')).toBe(false);
  const dir = mkdtempSync(join(tmpdir(), 'pell-copied-'));
  const file = join(dir, name);
  writeFileSync(file, Buffer.from(b64, 'base64'));
  writeFileSync(join(dir, 'uris'), pathToFileURL(file).href + '\r\n');
  xclip = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'text/uri-list', '-i', join(dir, 'uris')], {
    env: process.env,
    stdio: 'ignore',
  });
  copiedDir = dir;
  await waitFor('xclip to own the clipboard', () =>
    execFileSync('xclip', ['-selection', 'clipboard', '-o', '-t', 'TARGETS'], { timeout: 5000 })
      .toString('utf8')
      .includes('text/uri-list'),
  );
  const content = await element(a, '.cm-content');
  await a.click(content);
  await a.sendKeys(content, KEY_CONTROL + 'v');
}

/** Width and height from a JPEG's start-of-frame marker. */
function jpegSize(bytes: Buffer): { w: number; h: number } {
  let i = 2;
  while (i < bytes.length) {
    if (bytes[i] !== 0xff) throw new Error('bad marker at ' + i);
    const marker = bytes[i + 1];
    const len = bytes.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return { h: bytes.readUInt16BE(i + 5), w: bytes.readUInt16BE(i + 7) };
    }
    i += 2 + len;
  }
  throw new Error('no frame');
}

describe('writing in the real window', () => {
  it('shows the onboarding card on first start without a workspace', async () => {
    app = await AppSession.start();
    await waitFor('onboarding', () => app!.execute<boolean>(`return document.body.innerText.includes('选一个工作区')`));
    const text = await app.execute<string>('return document.body.innerText');
    expect(text).toContain('选择文件夹');
    expect(text).toContain('空文件夹也行。目录结构由你自己定，应用不往里塞任何配置文件。');
  });

  it('opens an empty folder with 未命名草稿.md holding the sample article', async () => {
    const { app: a, dir } = await startOnFiles();
    const file = join(dir, '未命名草稿.md');
    await waitFor('the sample draft file', () => existsSync(file));
    expect(read(file).startsWith('# AI 时代，我们如何保留自己的生活')).toBe(true);
    await waitFor('sample in the editor', async () => (await editorText(a)).startsWith('# AI 时代'));
    const name = await a.execute<string>(`return document.querySelector('.toolbar-draft-name')?.textContent`);
    expect(name).toBe('未命名草稿');
  });

  it('saves typing about 600 ms after the last key and not before', async () => {
    const { app: a, dir } = await startOnFiles({ 'note.md': '# 笔记\n\n第一行' });
    const file = join(dir, 'note.md');
    await waitFor('draft shown', async () => (await editorText(a)).includes('第一行'));
    // Each key's time and the text it made (lines joined, as the file reads without its line ends).
    await a.execute(`window.__inputs = [];
      document.addEventListener('input', () => window.__inputs.push({
        at: Date.now(), text: document.querySelector('.cm-content').textContent }), true);`);
    // Watch the file while typing: every write is noted with its time.
    const saves: { at: number; text: string }[] = [];
    let last = read(file);
    const poll = setInterval(() => {
      const now = read(file);
      if (now !== last) saves.push({ at: Date.now(), text: now });
      last = now;
    }, 15);
    try {
      await typeAtEnd(a, '打字');
      await sleep(200);
      await a.sendKeys(await element(a, '.cm-content'), '测试');
      await waitFor('the autosave', () => last === '# 笔记\n\n第一行打字测试', 5000);
    } finally {
      clearInterval(poll);
    }
    const inputs = await a.execute<{ at: number; text: string }[]>('return window.__inputs');
    expect(inputs.length).toBeGreaterThanOrEqual(4);
    expect(saves.length).toBeGreaterThan(0);
    for (const save of saves) {
      // A write lands a bridge round trip after it starts, and a key may come in between: what
      // counts is that the text written had stood the delay without a key before it was sent.
      const made = inputs.findLastIndex((i) => i.at <= save.at && i.text === save.text.replace(/\n/g, ''));
      expect(made).toBeGreaterThanOrEqual(0);
      const next = inputs[made + 1]?.at ?? Infinity;
      expect(Math.min(next, save.at) - inputs[made].at).toBeGreaterThanOrEqual(550);
    }
    // The last text is written without another key or event to prompt it: the wait for it above
    // allows for a slow bridge round trip on a loaded machine.
    expect(saves[saves.length - 1].text).toBe('# 笔记\n\n第一行打字测试');
  });

  it('shows an outside edit of a clean draft in the editor', async () => {
    const { app: a, dir } = await startOnFiles({ 'note.md': '# 原来的\n' });
    await waitFor('draft shown', async () => (await editorText(a)).includes('原来的'));
    await sleep(500);
    writeFileSync(join(dir, 'note.md'), '# 外面改的\n\n新的一段\n');
    await waitFor('outside edit in the editor', async () => (await editorText(a)).includes('外面改的'), 8000);
    expect(await editorText(a)).toBe('# 外面改的\n\n新的一段\n');
  });

  it('says the workspace is gone when its folder is moved away', async () => {
    const { app: a, dir } = await startOnFiles({ 'note.md': '# 还在\n' });
    await waitFor('draft shown', async () => (await editorText(a)).includes('还在'));
    const moved = `${dir}-moved`;
    renameSync(dir, moved);
    workspace = moved;
    const expected = `工作区已不存在：${dir}`;
    await waitFor(
      'the gone message',
      async () =>
        (await a.execute<string>(`return document.querySelector('.status-text')?.textContent ?? ''`)) === expected,
      8000,
    );
    expect(await editorText(a)).toBe('# 还在\n');
  });

  it('raises the conflict bar for an outside edit over unsaved text; 保留我的 saves the page text', async () => {
    const { app: a, dir } = await startOnFiles({ 'note.md': '开头' });
    const file = join(dir, 'note.md');
    await waitFor('draft shown', async () => (await editorText(a)).includes('开头'));
    await sleep(300);
    await typeAtEnd(a, '我的改动');
    writeFileSync(file, '磁盘上的版本');
    await waitFor(
      'conflict bar',
      () =>
        a.execute<boolean>(
          `return !!document.querySelector('.conflict-bar')?.textContent.includes('在工作区里被改过了')`,
        ),
      8000,
    );
    expect(read(file)).toBe('磁盘上的版本');
    expect(await editorText(a)).toBe('开头我的改动');
    await a.click(await element(a, '.conflict-row .btn-primary'));
    await waitFor('page text saved', () => read(file) === '开头我的改动', 5000);
    await sleep(800);
    expect(await a.execute<boolean>(`return !!document.querySelector('.conflict-bar')`)).toBe(false);
    expect(read(file)).toBe('开头我的改动');
  });

  it('keeps the open draft open under its new path after renaming its folder', async () => {
    const { app: a, dir } = await startOnFiles({ 'a/x.md': '# 文件夹里的稿子\n' });
    await waitFor('draft shown', async () => (await editorText(a)).includes('文件夹里的稿子'));
    await a.execute(`document.querySelector('[aria-label="重命名 a"]').click()`);
    const input = await waitFor('rename box', async () => {
      const el = await a.execute<Record<string, string> | null>(
        `const el = document.activeElement; return el && el.tagName === 'INPUT' ? el : null;`,
      );
      return elementId(el);
    });
    await a.sendKeys(input, 'b' + KEY_ENTER);
    await waitFor('folder renamed on disk', () => existsSync(join(dir, 'b', 'x.md')), 5000);
    await waitFor(
      'breadcrumb follows',
      async () =>
        (await a.execute<string>(`return document.querySelector('.editor-crumbs')?.getAttribute('title')`)) ===
        'b/x.md',
    );
    expect(await editorText(a)).toBe('# 文件夹里的稿子\n');
    await typeAtEnd(a, '改名后继续写');
    await waitFor('saved under the new path', () => read(join(dir, 'b', 'x.md')).includes('改名后继续写'), 5000);
    expect(existsSync(join(dir, 'a'))).toBe(false);
  });

  it('creates and opens 未命名草稿.md after deleting the last draft', async () => {
    const { app: a, dir } = await startOnFiles({ 'only.md': '# 唯一一篇\n' });
    await waitFor('draft shown', async () => (await editorText(a)).includes('唯一一篇'));
    await acceptConfirmations(a);
    await a.execute(`document.querySelector('[aria-label="删除 only"], [aria-label="删除 only.md"]').click()`);
    await waitFor('file deleted', () => !existsSync(join(dir, 'only.md')), 5000);
    await waitFor('new draft file', () => existsSync(join(dir, '未命名草稿.md')), 5000);
    await waitFor(
      'new draft open',
      async () =>
        (await a.execute<string>(`return document.querySelector('.editor-crumbs')?.getAttribute('title')`)) ===
        '未命名草稿.md',
    );
  });

  it('stores a pasted PNG in images/ and inserts the embed line', async () => {
    const { app: a, dir } = await startOnFiles({ 'note.md': '第一段\n' });
    await waitFor('draft shown', async () => (await editorText(a)).includes('第一段'));
    await pasteImageFile(
      a,
      'shot.png',
      `const c = document.createElement('canvas'); c.width = 120; c.height = 80;
       const g = c.getContext('2d'); g.fillStyle = '#d97757'; g.fillRect(0, 0, 120, 80);
       return await new Promise((r) => c.toBlob(r, 'image/png'));`,
    );
    await waitFor('image stored', () => existsSync(join(dir, 'images', 'shot.png')), 8000);
    const png = readFileSync(join(dir, 'images', 'shot.png'));
    expect(png.subarray(1, 4).toString('latin1')).toBe('PNG');
    await waitFor('embed in the editor', async () => (await editorText(a)).includes('![[shot.png]]'));
    // The file is taken as an image, not pasted as its address.
    expect(await editorText(a)).not.toContain('file://');
    await waitFor('embed saved', () => read(join(dir, 'note.md')).includes('![[shot.png]]\n'), 5000);
  });

  it('stores a 4000 × 3000 JPEG downscaled to 1920 px on its longer side', async () => {
    const { app: a, dir } = await startOnFiles({ 'note.md': '照片\n' });
    await waitFor('draft shown', async () => (await editorText(a)).includes('照片'));
    await pasteImageFile(
      a,
      'big.jpg',
      `const c = document.createElement('canvas'); c.width = 4000; c.height = 3000;
       const g = c.getContext('2d');
       const grad = g.createLinearGradient(0, 0, 4000, 3000);
       grad.addColorStop(0, '#f0d8c0'); grad.addColorStop(1, '#3a5a7a');
       g.fillStyle = grad; g.fillRect(0, 0, 4000, 3000);
       g.fillStyle = '#ffffff'; g.beginPath(); g.arc(2000, 1500, 900, 0, Math.PI * 2); g.fill();
       return await new Promise((r) => c.toBlob(r, 'image/jpeg', 0.95));`,
    );
    const stored = join(dir, 'images', 'big.jpg');
    await waitFor('image stored', () => existsSync(stored), 15000);
    await sleep(300);
    const size = jpegSize(readFileSync(stored));
    expect(Math.max(size.w, size.h)).toBe(1920);
    expect(size).toEqual({ w: 1920, h: 1440 });
    await waitFor('embed in the editor', async () => (await editorText(a)).includes('![[big.jpg]]'));
  });
});
