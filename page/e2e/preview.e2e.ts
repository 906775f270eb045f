// Preview, theme picker, custom theme folder and rich-text copy in the real window.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { APP_URL, AppSession, configFolder, openTypesetting, openWorkspace, sleep, waitFor } from './webdriver';

// The preview's article lives in a shadow root.
const ART = `document.querySelector('.preview-pane .art-host')?.shadowRoot`;

// 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

describe('preview and copy in the real window', () => {
  let app: AppSession;
  let workspace: string;
  let configDir: string;
  let server: Server;
  let remoteBase = '';
  // Requests made by the host's HTTP service (the web view loads the preview's copy itself).
  const serviceHits: { referer?: string }[] = [];

  beforeAll(async () => {
    server = createServer((req, res) => {
      if (req.headers['user-agent'] === 'Mozilla/5.0 (compatible; PellEditor/1.0)') {
        serviceHits.push({ referer: req.headers.referer });
      }
      if (req.url === '/remote.png') {
        res.writeHead(200, { 'Content-Type': 'image/png' });
        res.end(PNG);
      } else {
        res.writeHead(404);
        res.end();
      }
    });
    await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
    remoteBase = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;

    workspace = mkdtempSync(join(tmpdir(), 'pell-preview-'));
    mkdirSync(join(workspace, 'images'));
    writeFileSync(join(workspace, 'images', 'dot.png'), PNG);
    app = await AppSession.start({ navigate: false });
    configDir = configFolder(app);
    await openWorkspace(app, workspace);
    await waitFor('the preview', () => app.execute<boolean>(`return !!${ART}?.querySelector('.art-body h2')`), 20000);
  });

  afterAll(async () => {
    await app?.dispose();
    rmSync(workspace, { recursive: true, force: true });
    await new Promise((ok) => server.close(ok));
  });

  const clickOn = async (css: string, index = 0) => app.click(await app.element(css, index));

  const crumbs = () =>
    app.execute<string[]>(`return [...document.querySelectorAll('.preview-crumbs .crumb')].map(e => e.textContent)`);

  it('shows the sample article in the phone frame in "classic"', async () => {
    expect(await crumbs()).toEqual(['经典', '标准']);
    const view = await app.execute<{
      frame: string;
      title: string;
      author: string;
      date: string;
      h1InBody: number;
      vars: string;
      foot: string[];
    }>(`
      const pane = document.querySelector('.preview-pane');
      const art = ${ART};
      return {
        frame: pane.querySelector('[data-frame]').dataset.frame,
        title: art.querySelector('.art-title').textContent,
        author: art.querySelector('.art-author').textContent,
        date: art.querySelector('.art-date').textContent,
        h1InBody: art.querySelectorAll('.art-body h1').length,
        vars: document.documentElement.style.getPropertyValue('--art-accent').trim(),
        foot: [...art.querySelectorAll('.art-foot button')].map(b => b.textContent),
      };`);
    expect(view.frame).toBe('phone');
    expect(view.title).toBe('AI 时代，我们如何保留自己的生活');
    expect(view.h1InBody).toBe(0);
    expect(view.author).toBe('PellEditor');
    const now = new Date();
    expect(view.date).toBe(`${now.getFullYear()} 年 ${now.getMonth() + 1} 月 ${now.getDate()} 日`);
    expect(view.vars).toBe('#d97757');
    expect(view.foot).toEqual(['分享', '收藏', '在看', '点赞']);
    // The home indicator never lies over the article (its footer buttons included).
    const overlap = await app.execute<{ home: number; scroll: number }>(`
      return {
        home: document.querySelector('.phone-home').getBoundingClientRect().top,
        scroll: document.querySelector('.art-scroll').getBoundingClientRect().bottom,
      };`);
    expect(overlap.home).toBeGreaterThanOrEqual(overlap.scroll);
  });

  it('switches to the desktop frame when the preview is wide and back when narrow', async () => {
    await clickOn('.toolbar [role="radiogroup"] button', 1); // 预览
    await waitFor('desktop frame', () =>
      app.execute<boolean>(`return document.querySelector('[data-frame]')?.dataset.frame === 'desktop'`),
    );
    expect(await app.execute<string>(`return document.querySelector('.desk-title').textContent`)).toBe(
      '文章预览 · 经典',
    );
    await clickOn('.toolbar [role="radiogroup"] button', 0); // 对照
    await waitFor('phone frame', () =>
      app.execute<boolean>(`return document.querySelector('[data-frame]')?.dataset.frame === 'phone'`),
    );
  });

  it('stores a picked theme and shows it', async () => {
    const before = await app.execute<string>(`return ${ART}.querySelector('.art-body').innerHTML`);
    await openTypesetting(app);
    const groups = await app.execute<string[]>(
      `return [...document.querySelectorAll('.ts-subhead')].map(e => e.textContent)`,
    );
    expect(groups).toEqual(['浅色', '深色']);
    await clickOn('.theme-card[data-theme-id="editorial"] .theme-card-pick');
    await waitFor('editorial in the preview', async () => (await crumbs())[0] === '杂志编辑');
    const after = await app.execute<string>(`return ${ART}.querySelector('.art-body').innerHTML`);
    expect(after).not.toBe(before);
    expect(after).toContain('>01</span>'); // numbered sections
    const prefs = await waitFor('prefs.json', () => {
      try {
        const all = JSON.parse(readFileSync(join(configDir, 'prefs.json'), 'utf8'));
        return all[workspace]?.themeId === 'editorial' ? all[workspace] : null;
      } catch {
        return null;
      }
    });
    expect(prefs.themeId).toBe('editorial');
    await app.pressKey('\uE00C'); // Escape
  });

  it('brings the preview to its end when the editor reaches its last line, and to 0 at the top', async () => {
    const scroll = (to: string) =>
      app.execute(
        `const s = document.querySelector('.cm-scroller'); s.scrollTop = ${to}; s.dispatchEvent(new Event('scroll'));`,
      );
    await scroll('s.scrollHeight');
    await waitFor('preview at its end', () =>
      app.execute<boolean>(`
        const a = document.querySelector('.art-scroll');
        return a.scrollHeight > a.clientHeight && Math.abs(a.scrollTop - (a.scrollHeight - a.clientHeight)) < 2;`),
    );
    await scroll('0');
    await waitFor('preview at the top', () =>
      app.execute<boolean>(`return document.querySelector('.art-scroll').scrollTop === 0`),
    );
  });

  it('picks up a theme file written by another program and chooses it', async () => {
    const theme = {
      id: 'celadon',
      name: '青瓷',
      description: '编号小节 + 「」引文 + 短分隔线，安静的技术长文',
      base: 'minimal',
      appearance: 'light',
      accent: '#6b8f7a',
      body: { bg: '#f4f7f3', color: '#2c332e' },
      heading: { color: '#1e2a24', decor: 'numbered' },
    };
    writeFileSync(join(configDir, 'themes', 'celadon.json'), JSON.stringify(theme, null, 2));
    // How fast it arrives is measured by page/bench, not asserted here.
    await waitFor('the new theme to be chosen', async () => (await crumbs())[0] === '青瓷');
    expect(await app.execute<string>(`return ${ART}.querySelector('.art-author').textContent`)).toBe('PellEditor');
    await openTypesetting(app);
    const mine = await app.execute<{ groups: string[]; checked: string | null }>(`
      return {
        groups: [...document.querySelectorAll('.ts-subhead')].map(e => e.textContent),
        checked: document.querySelector('.theme-card-pick[aria-checked="true"]')?.closest('.theme-card')?.dataset.themeId ?? null,
      };`);
    expect(mine.groups).toEqual(['浅色', '深色', '我的']);
    expect(mine.checked).toBe('celadon');
    expect(await app.execute<string>(`return document.documentElement.style.getPropertyValue('--art-bg').trim()`)).toBe(
      '#f4f7f3',
    );
    await app.pressKey('\uE00C'); // Escape
  });

  it('copies inline-styled HTML with embedded images to the system clipboard', async () => {
    const file = readdirSync(workspace).find((n) => n.endsWith('.md'))!;
    const text = readFileSync(join(workspace, file), 'utf8');
    writeFileSync(
      join(workspace, file),
      text + `\n\n![本地](images/dot.png)\n\n![外链](${remoteBase}/remote.png)\n\n- 列表一\n- 列表二\n`,
    );
    // Both show: the workspace image by its address, the remote one fetched by the host.
    const sources = await waitFor('images in the preview', () =>
      app.execute<string[] | null>(`
        const imgs = [...${ART}.querySelectorAll('.art-body img')];
        return imgs.length >= 2 && imgs.every(i => i.complete && i.naturalWidth > 0) ? imgs.map(i => i.getAttribute('src')) : null;`),
    );
    expect(sources.some((src) => src.startsWith('pell-img://ws/images/dot.png?v='))).toBe(true);
    expect(sources).toContain('pell-img://remote/?u=' + encodeURIComponent(`${remoteBase}/remote.png`));
    expect(await app.execute<string>(`return document.querySelector('.preview-warn')?.textContent ?? ''`)).toBe(
      '含图片 · 建议公众号内单独上传',
    );
    const hitsBefore = serviceHits.length;
    await clickOn('.toolbar button[title^="复制为富文本"]');
    const status = await waitFor(
      'the copy status',
      () =>
        app.execute<string>(`
          const t = document.body.innerText;
          const m = t.match(/已复制，去公众号 .+ 粘贴[^\\n]*|复制失败[^\\n]*/);
          return m ? m[0] : '';`),
      15000,
    );
    expect(status).toBe('已复制，去公众号 Ctrl+V 粘贴');
    expect(serviceHits.length).toBe(hitsBefore + 1);
    expect(serviceHits.at(-1)?.referer).toBe(remoteBase);
    await sleep(200);
    const html = execFileSync('xclip', ['-selection', 'clipboard', '-t', 'text/html', '-o'], {
      env: process.env,
      encoding: 'utf8',
      timeout: 5000,
    });
    const plain = execFileSync('xclip', ['-selection', 'clipboard', '-o'], {
      env: process.env,
      encoding: 'utf8',
      timeout: 5000,
    });
    expect(html).toContain('AI 时代，我们如何保留自己的生活');
    expect(plain).toContain('当效率不再稀缺');
    expect(html).not.toMatch(/data-line|data-tip/);
    expect(html).not.toMatch(/<style[\s>]/i);
    // Our elements carry styles only: no class or id attributes of ours.
    expect(html).not.toMatch(/\sclass="(?!Apple-)[^"]*"/);
    expect(html).not.toMatch(/\sid="/);
    const srcs = [...html.matchAll(/<img[^>]*\ssrc="([^"]*)"/g)].map((m) => m[1]);
    expect(srcs.length).toBeGreaterThanOrEqual(2);
    for (const src of srcs) expect(src.startsWith('data:image/png;base64,')).toBe(true);
    expect(html).not.toContain(remoteBase);
    // Lists: native markers, item text in a section.
    expect(html).toMatch(/<li[^>]*><section[^>]*>列表一<\/section><\/li>/);
  });

  it('deletes a custom theme from its card and falls back to "classic"', async () => {
    await openTypesetting(app);
    const label = await app.execute<string>(
      `return document.querySelector('.theme-card[data-theme-id="celadon"] .theme-card-delete').getAttribute('aria-label')`,
    );
    expect(label).toBe('删掉主题 青瓷');
    // The button shows on hover; a script click stands in for the pointer.
    await app.execute(`document.querySelector('.theme-card[data-theme-id="celadon"] .theme-card-delete').click()`);
    await waitFor('the file to go', () => !readdirSync(join(configDir, 'themes')).includes('celadon.json'));
    await waitFor('classic again', async () => (await crumbs())[0] === '经典');
    await waitFor('the 我的 group to go', () =>
      app.execute<boolean>(`return ![...document.querySelectorAll('.ts-subhead')].some(e => e.textContent === '我的')`),
    );
    expect(await app.execute<string>(`return document.body.innerText`)).toContain('主题已移到废纸篓');
  });

  it("keeps an article's own style and raw HTML inside the preview", async () => {
    // Computed looks of the toolbar and the settings dialog's fields.
    const looks = () =>
      app.execute<Record<string, string>[]>(`
        const pick = (el) => {
          const c = getComputedStyle(el);
          const r = el.getBoundingClientRect();
          return { display: c.display, visibility: c.visibility, color: c.color, background: c.backgroundColor,
                   font: c.fontFamily, size: c.fontSize, box: [r.x, r.y, r.width, r.height].map(Math.round).join(',') };
        };
        return [document.querySelector('.toolbar'), ...document.querySelectorAll('.toolbar button'),
                ...document.querySelectorAll('[role="dialog"] input, [role="dialog"] button')].map(pick);`);
    const openSettings = async () => {
      await clickOn('.toolbar button[aria-label="设置"]');
      await waitFor('the settings dialog', () =>
        app.execute<boolean>(`return !!document.querySelector('[role="dialog"] input')`),
      );
    };
    const closeSettings = async () => {
      await app.pressKey('\uE00C'); // Escape
      await waitFor('the dialog to close', () =>
        app.execute<boolean>(`return !document.querySelector('[role="dialog"]')`),
      );
    };
    // Hover and an open popover change the toolbar's looks: close what an earlier case left open and
    // rest the pointer on the brand, away from every button, before each measure.
    if (await app.execute<boolean>(`return !!document.querySelector('.typesetting')`)) {
      await app.pressKey('\uE00C'); // Escape
      await waitFor('the popover to close', () =>
        app.execute<boolean>(`return !document.querySelector('.typesetting')`),
      );
    }
    const rest = () => app.movePointer(12, 12);
    // Dialogs fade and scale in: measure once every animation has ended and two frames have drawn.
    const measure = async () => {
      await rest();
      await waitFor('animations to end', () =>
        app.execute<boolean>(`return document.getAnimations().every(a => a.playState !== 'running')`),
      );
      await app.executeAsync(
        `const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
      );
      return looks();
    };
    await openSettings();
    const before = await measure();
    await closeSettings();
    const beforeBar = await measure();

    const file = readdirSync(workspace).find((n) => n.endsWith('.md'))!;
    const original = readFileSync(join(workspace, file), 'utf8');
    const hostile = [
      '<style>',
      '* { color: rgb(255, 0, 0) !important; background: rgb(0, 255, 0) !important; font-family: fantasy !important; font-size: 40px !important; }',
      'button, input, .toolbar, [role="dialog"] { display: none !important; }',
      ':host { position: fixed !important; inset: 0 !important; z-index: 2147483647 !important; }',
      '.cover { position: fixed; left: 0; top: 0; width: 100vw; height: 100vh; z-index: 2147483647; }',
      'input[value^="a"] { background-image: url("http://127.0.0.1:9/leak"); }',
      '</style>',
      '',
      '<div class="cover">盖住</div>',
      '',
      '<meta http-equiv="refresh" content="1;url=about:blank">',
      '<base href="http://127.0.0.1:9/">',
      '<link rel="stylesheet" href="http://127.0.0.1:9/x.css">',
      '<iframe src="pell://app/index.html"></iframe>',
      '<form action="http://127.0.0.1:9/"><input name="q"></form>',
      '',
      '恶意样式之后的正文',
      '',
    ].join('\n');
    writeFileSync(join(workspace, file), original + '\n\n' + hostile);
    await waitFor('the hostile article in the preview', () =>
      app.execute<boolean>(`return !!${ART}?.querySelector('.cover')`),
    );
    const inside = await app.execute<{
      styles: number;
      outsideStyle: boolean;
      forbidden: string[];
      cover: string;
      hit: string;
    }>(`
      const art = ${ART};
      const bar = document.querySelector('.toolbar').getBoundingClientRect();
      const hit = document.elementFromPoint(bar.x + bar.width / 2, bar.y + bar.height / 2);
      return {
        styles: art.querySelectorAll('.art-body style').length,
        outsideStyle: [...document.querySelectorAll('style')].some(s => s.textContent.includes('.cover')),
        forbidden: [...document.querySelectorAll('meta[http-equiv], base, link[href^="http"], iframe, form'),
                    ...art.querySelectorAll('meta, base, link, script, iframe, object, embed, form')].map(e => e.tagName),
        cover: getComputedStyle(art.querySelector('.cover')).color,
        hit: hit?.closest('.toolbar') ? 'toolbar' : String(hit?.className ?? hit?.tagName),
      };`);
    // The style applies inside the article ...
    expect(inside.styles).toBe(1);
    expect(inside.cover).toBe('rgb(255, 0, 0)');
    // ... and nowhere else: no copy outside the root, the toolbar still on top.
    expect(inside.outsideStyle).toBe(false);
    expect(inside.hit).toBe('toolbar');
    expect(inside.forbidden).toEqual([]);
    expect(await measure()).toEqual(beforeBar);
    await openSettings();
    expect(await measure()).toEqual(before);
    await closeSettings();
    expect(await app.execute<string>(`return location.href`)).toBe(APP_URL);
    writeFileSync(join(workspace, file), original);
    await waitFor('the article back', () => app.execute<boolean>(`return !${ART}?.querySelector('.cover')`));
  });
});
