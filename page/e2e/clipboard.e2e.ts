// The host-owned clipboard, the paste view and the desktop's light/dark
// preference in the real window.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { AppSession, FIND, openTypesetting, openWorkspace, waitFor } from './webdriver';

const KEY_CONTROL = '\uE009';

// A 3×2 PNG, as a screenshot tool would leave it.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAEElEQVR4nGM4YaMBQQxwFgBKJAcJKumIJAAAAABJRU5ErkJggg==',
  'base64',
);

const CODE_LINES = ['def hello(name):', '    return "hi " + name', 'print(hello("x"))'];

const ARTICLE = `# 剪贴板测试

开头一段，表格在下面。

| 名称 | 数量 |
| --- | --- |
| 苹果 | 3 |
| 梨 | 12 |

---

\`\`\`python
${CODE_LINES.join('\n')}
\`\`\`

- 列表一
- 列表二
`;

function xclipOut(target: string): Buffer {
  return execFileSync('xclip', ['-selection', 'clipboard', '-o', '-t', target], { env: process.env, timeout: 5000 });
}

function pixelWidths(html: string): string[] {
  return [...html.matchAll(/(?<![-\w])width:\s*[\d.]+px/g)].map((m) => m[0].replace(/\s+/g, ''));
}

async function closeTypesetting(app: AppSession): Promise<void> {
  await app.pressKey('\uE00C'); // Escape
  await waitFor('the popover to close', () => app.execute<boolean>(`return !document.querySelector('.typesetting')`));
}

async function chooseAppearance(app: AppSession, name: string): Promise<void> {
  await openTypesetting(app);
  const index = await app.execute<number>(
    `return [...document.querySelectorAll('.typesetting [role="radiogroup"] [role="radio"]')].findIndex(b => b.textContent === arguments[0])`,
    name,
  );
  expect(index).toBeGreaterThanOrEqual(0);
  await app.click(await app.element('.typesetting [role="radiogroup"] [role="radio"]', index));
  await closeTypesetting(app);
}

const appearance = (app: AppSession) => app.execute<string>(`return document.documentElement.dataset.appearance`);

function startWorkspace(): string {
  const workspace = mkdtempSync(join(tmpdir(), 'pell-clipboard-'));
  mkdirSync(join(workspace, 'images'));
  writeFileSync(join(workspace, 'article.md'), ARTICLE);
  return workspace;
}

async function openApp(workspace: string, env: Record<string, string> = {}, before?: (home: string) => void) {
  const app = await AppSession.start({ navigate: false, env });
  before?.(app.home);
  await openWorkspace(app, workspace);
  await waitFor('the preview', () => app.execute<boolean>(`${FIND} return !!find(document, '.art-body table')`), 20000);
  return app;
}

describe('host clipboard in the real window', () => {
  let app: AppSession;
  let workspace: string;
  let xclip: ChildProcess | null = null;

  beforeAll(async () => {
    workspace = startWorkspace();
    app = await openApp(workspace);
  });

  afterAll(async () => {
    if (xclip && xclip.exitCode === null) xclip.kill();
    await app?.dispose();
    rmSync(workspace, { recursive: true, force: true });
  });

  // A light default, a minimal one (percentage divider and tables) and a dark one.
  it.each(['classic', 'minimal', 'midnight'])('copies the page bytes exactly in "%s"', async (themeId) => {
    await openTypesetting(app);
    await app.click(await app.element(`.theme-card[data-theme-id="${themeId}"] .theme-card-pick`));
    await waitFor(`${themeId} to be chosen`, () =>
      app.execute<boolean>(
        `return document.querySelector('.theme-card-pick[aria-checked="true"]')?.closest('.theme-card')?.dataset.themeId === arguments[0]`,
        themeId,
      ),
    );
    await closeTypesetting(app);
    const previewHtml = await waitFor('the preview in the theme', async () => {
      const html = await app.execute<string>(`${FIND} return find(document, '.art-body')?.innerHTML ?? ''`);
      return html.includes('<table') ? html : '';
    });
    await app.invoke('test_clipboard_last'); // warm the bridge
    const before = (await app.invoke<{ html: string } | null>('test_clipboard_last')).value?.html ?? '';

    await app.click(await app.element('.toolbar button[title^="复制为富文本"]'));
    const status = await waitFor(
      'the copy status',
      () =>
        app.execute<string>(`
          const m = document.body.innerText.match(/已复制，去公众号 .+ 粘贴[^\\n]*|复制失败[^\\n]*/);
          return m ? m[0] : '';`),
      15000,
    );
    expect(status).toBe('已复制，去公众号 Ctrl+V 粘贴');
    const handed = (await app.invoke<{ html: string; text: string }>('test_clipboard_last')).value!;
    expect(handed.html).not.toBe(before);
    expect(handed.html).toContain('剪贴板测试');

    // Byte for byte what the page handed to the host.
    const html = xclipOut('text/html');
    expect(html.equals(Buffer.from(handed.html, 'utf8'))).toBe(true);
    const text = xclipOut('UTF8_STRING').toString('utf8');
    expect(text).toBe(handed.text);
    expect(xclipOut('text/plain;charset=utf-8').toString('utf8')).toBe(handed.text);
    const targets = xclipOut('TARGETS').toString('utf8').split('\n');
    for (const t of ['text/html', 'UTF8_STRING', 'STRING', 'TEXT', 'text/plain']) expect(targets).toContain(t);

    // No width, colour or span the web view would have added.
    const written = new Set(pixelWidths(previewHtml));
    for (const width of pixelWidths(handed.html)) expect(written.has(width), width).toBe(true);
    expect(handed.html).not.toMatch(/Apple-converted-space|caret-color|784px|752px/);
    expect(handed.html).toMatch(/<table[^>]*style="[^"]*width:\s*100%/);

    // One line per code line.
    const lines = text.split('\n');
    for (const code of CODE_LINES) expect(lines).toContain(code);
    expect(lines.indexOf(CODE_LINES[1])).toBe(lines.indexOf(CODE_LINES[0]) + 1);
    expect(lines.indexOf(CODE_LINES[2])).toBe(lines.indexOf(CODE_LINES[1]) + 1);
  });

  it('shows the article as it will be pasted behind the "公众号视图" switch', async () => {
    const state = () =>
      app.execute<{
        checked: string | null;
        titleInBody: boolean;
        headHidden: boolean;
        drawnMarkers: number;
        sections: number;
      }>(`
        ${FIND}
        const body = find(document, '.art-body');
        return {
          checked: document.querySelector('.preview-switch')?.getAttribute('aria-checked') ?? null,
          titleInBody: [...body.querySelectorAll('h1')].some(h => h.textContent.includes('剪贴板测试')),
          headHidden: find(document, '.art-head').offsetHeight === 0,
          drawnMarkers: [...body.querySelectorAll('li > span')].filter(s => s.style.display === 'inline-block' && s.style.width).length,
          sections: body.querySelectorAll('li > section').length,
        };`);
    const off = await state();
    expect(off).toMatchObject({ checked: 'false', titleInBody: false, headHidden: false, sections: 0 });
    expect(await app.execute<string>(`return document.querySelector('.preview-switch').textContent`)).toBe(
      '公众号视图',
    );
    await app.click(await app.element('.preview-switch'));
    await waitFor('the paste view', async () => (await state()).checked === 'true');
    const on = await state();
    expect(on).toMatchObject({ titleInBody: true, headHidden: true, drawnMarkers: 0, sections: 2 });
    await app.click(await app.element('.preview-switch'));
    await waitFor('the normal view', async () => (await state()).titleInBody === false);
  });

  it('stores a PNG pasted with Ctrl+V and inserts its embed line', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'pell-png-'));
    const file = join(dir, 'shot.png');
    writeFileSync(file, PNG);
    xclip = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i', file], {
      env: process.env,
      stdio: 'ignore',
    });
    await waitFor('xclip to own the clipboard', () => xclipOut('TARGETS').toString('utf8').includes('image/png'));
    const content = await app.element('.cm-content');
    await app.click(content);
    await app.sendKeys(content, KEY_CONTROL + 'v');
    const stored = await waitFor('the image in images/', () =>
      readdirSync(join(workspace, 'images')).find((n) => n.endsWith('.png')),
    );
    expect(readFileSync(join(workspace, 'images', stored)).equals(PNG)).toBe(true);
    await waitFor('the embed line', () =>
      app.execute<boolean>(
        `return document.querySelector('.cm-content').textContent.includes(arguments[0])`,
        `![[${stored}]]`,
      ),
    );
    await waitFor('the draft on disk', () =>
      readFileSync(join(workspace, 'article.md'), 'utf8').includes(`![[${stored}]]`),
    );
    rmSync(dir, { recursive: true, force: true });
  });

  it('"跟随系统" after "深色" follows the light desktop, not the window', async () => {
    await chooseAppearance(app, '深色');
    expect(await appearance(app)).toBe('dark');
    // The web view is not told the window went dark.
    expect(await app.execute<boolean>(`return matchMedia('(prefers-color-scheme: dark)').matches`)).toBe(false);
    await chooseAppearance(app, '跟随系统');
    expect(await appearance(app)).toBe('light');
    expect(await app.execute<string>(`return document.documentElement.style.colorScheme`)).toBe('light');
  });
});

// Raw HTML the preview leaves out, an image whose alt text carries escapes, a link.
const HOSTILE = `# 不该带出去的

前文

<script>window.__ran = 1</script>
<iframe src="javascript:alert(1)"></iframe>
<meta http-equiv="refresh" content="0;url=https://example.invalid/">
<form action="https://example.invalid/"><input name="q"></form>
<object data="x.swf"></object>
<p onclick="alert(1)" onmouseover="alert(2)">带处理器的段落</p>

![示意图 \\*一\\* a\\_b](images/shot.png)

[链接](https://example.com/a) 后文
`;

describe('copy carries no more than the preview shows', () => {
  it('puts the sanitised article on the X clipboard, alt text as the preview shows it', async () => {
    const workspace = mkdtempSync(join(tmpdir(), 'pell-clipboard-'));
    mkdirSync(join(workspace, 'images'));
    writeFileSync(join(workspace, 'images', 'shot.png'), PNG);
    writeFileSync(join(workspace, 'article.md'), HOSTILE);
    const app = await AppSession.start({ navigate: false });
    try {
      await openWorkspace(app, workspace);
      const shown = await waitFor(
        'the image in the preview',
        () => app.execute<string | null>(`${FIND} return find(document, '.art-body img')?.getAttribute('alt') ?? null`),
        20000,
      );
      expect(shown).toBe('示意图 *一* a_b');

      await app.click(await app.element('.toolbar button[title^="复制为富文本"]'));
      await waitFor('the copy status', () =>
        app.execute<boolean>(`return /已复制，去公众号/.test(document.body.innerText)`),
      );
      const html = xclipOut('text/html').toString('utf8');
      expect(html).toContain('前文');
      expect(html).toContain('带处理器的段落');
      expect(html).toContain('后文');
      expect(html).not.toMatch(/<(script|iframe|meta|form|object|embed)[\s>]/i);
      expect(html).not.toMatch(/\son[a-z]+\s*=|javascript:|window\.__ran/i);
      expect(html).toContain('alt="示意图 *一* a_b"');
      expect(html).toContain('src="data:image/png;base64,');
      expect(html).toMatch(/<a href="https:\/\/example\.com\/a" target="_blank"/);
      const text = xclipOut('UTF8_STRING').toString('utf8');
      expect(text).not.toContain('__ran');
    } finally {
      await app.dispose();
      rmSync(workspace, { recursive: true, force: true });
    }
  }, 120000);
});

describe('desktop preference', () => {
  it('"跟随系统" with a dark desktop gives a dark page', async () => {
    const workspace = startWorkspace();
    const app = await openApp(workspace, { GSETTINGS_BACKEND: 'keyfile' }, (home) => {
      const settings = join(home, 'config', 'glib-2.0', 'settings');
      mkdirSync(settings, { recursive: true });
      writeFileSync(join(settings, 'keyfile'), "[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n");
    });
    try {
      expect(await app.invoke('appearance_read')).toEqual({ ok: true, value: 'dark' });
      expect(await appearance(app)).toBe('dark');
      await chooseAppearance(app, '浅色');
      expect(await appearance(app)).toBe('light');
      await chooseAppearance(app, '跟随系统');
      expect(await appearance(app)).toBe('dark');
    } finally {
      await app.dispose();
      rmSync(workspace, { recursive: true, force: true });
    }
  }, 120000);
});
