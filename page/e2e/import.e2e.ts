// Web import in the real window, against local stand-ins for WeChat article
// pages, their images and the reader service.
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import {
  ARTICLE_TITLE,
  BLUE_PNG,
  RED_PNG,
  TRICKY_PAGES,
  startStandIn,
  type StandIn,
} from '../src/import/testing/standIn';
import { AppSession, openWorkspace, sleep, waitFor } from './webdriver';

const KEY_CONTROL = '\uE009';

let stand: StandIn;
let app: AppSession | null = null;
let workspace: string | null = null;

beforeAll(async () => {
  stand = await startStandIn();
});

afterAll(async () => {
  await stand.close();
});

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

/** The application on a workspace holding one draft, pointed at the stand-ins. */
async function startOnDraft(): Promise<{ a: AppSession; dir: string }> {
  const dir = mkdtempSync(join(tmpdir(), 'pell-import-'));
  workspace = dir;
  writeFileSync(join(dir, 'first.md'), '# First\n\nhello\n');
  app = await AppSession.start({
    navigate: false,
    env: { PELL_READER_URL: stand.readerUrl, PELL_WECHAT_ARTICLE_HOST: '127.0.0.1' },
  });
  await openWorkspace(app, dir);
  await waitFor('the editor', () => app!.execute<boolean>(`return !!document.querySelector('.cm-content')`), 15000);
  return { a: app, dir };
}

function elementId(ref: Record<string, string> | null | undefined): string | undefined {
  if (!ref) return undefined;
  const key = Object.keys(ref).find((k) => k.startsWith('element-'));
  return key ? ref[key] : undefined;
}

async function element(a: AppSession, css: string, text?: string): Promise<string> {
  const id = await waitFor(`element ${css} ${text ?? ''}`, async () =>
    elementId(
      await a.execute<Record<string, string> | null>(
        `const [css, text] = arguments;
         return [...document.querySelectorAll(css)].find((e) => text == null || e.textContent === text) ?? null;`,
        css,
        text ?? null,
      ),
    ),
  );
  return id;
}

async function startImport(a: AppSession, address: string, withImages = true): Promise<void> {
  await a.click(await element(a, 'button[aria-label="从链接导入"]'));
  const field = await element(a, 'input[name="import-url"]');
  await a.sendKeys(field, address);
  const box = await element(a, '.import-dialog input[type="checkbox"]');
  const checked = await a.execute<boolean>(
    `return document.querySelector('.import-dialog input[type="checkbox"]').checked`,
  );
  if (checked !== withImages) await a.click(box);
  await a.click(await element(a, '.import-dialog button', '抓取并新建草稿'));
}

/** Imports the page, waits for the dialog to close and answers the drafts it added. */
async function importDrafts(a: AppSession, dir: string, address: string, withImages = true): Promise<string[]> {
  await startImport(a, address, withImages);
  await waitFor(
    'the dialog to close',
    async () => !(await a.execute<boolean>(`return !!document.querySelector('.import-dialog')`)),
    30000,
  );
  return markdownFiles(dir).filter((n) => n !== 'first.md');
}

function editorText(a: AppSession): Promise<string> {
  return a.execute<string>(`
    return [...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\\n');`);
}

function markdownFiles(dir: string): string[] {
  return readdirSync(dir).filter((n) => n.endsWith('.md'));
}

const statusText = (a: AppSession) =>
  a.execute<string>(`return document.querySelector('.status-text')?.textContent ?? ''`);

const fieldValue = (a: AppSession) =>
  a.execute<string>(`return document.querySelector('input[name="import-url"]')?.value ?? ''`);

describe('typing into the import dialog', () => {
  it('keeps keys typed the moment the dialog is first opened, and after a failed import', async () => {
    const { a, dir } = await startOnDraft();
    const first = stand.base + '/s/verify';
    // The first open of the session, typed into at once.
    await a.clickThenType(await element(a, 'button[aria-label="从链接导入"]'), first);
    await waitFor('every key in the field', async () => (await fieldValue(a)) === first, 5000).catch(async () => {
      throw new Error(`the field holds ${JSON.stringify(await fieldValue(a))}`);
    });
    // Nothing went to the draft behind the dialog.
    expect(readFileSync(join(dir, 'first.md'), 'utf8')).toBe('# First\n\nhello\n');
    expect(await editorText(a)).toBe('# First\n\nhello\n');

    await a.click(await element(a, '.import-dialog button', '抓取并新建草稿'));
    await waitFor('the verification message', async () =>
      (
        await a.execute<string>(`return document.querySelector('.import-dialog .result-line')?.textContent ?? ''`)
      ).startsWith('微信要求验证'),
    );
    // The author keeps typing where the caret was.
    await a.typeKeys('-again');
    expect(await fieldValue(a)).toBe(first + '-again');

    // Keys typed while an import runs, and after it is cancelled, are kept too.
    await a.typeKeys(KEY_CONTROL + 'a' + KEY_CONTROL + 'https://example.com/slow\uE007');
    await element(a, '.import-dialog button', '导入中…');
    await a.typeKeys('#x');
    await a.click(await element(a, '.import-dialog button', '取消'));
    await waitFor(
      'the cancel',
      async () =>
        (await a.execute<string>(`return document.querySelector('.import-dialog .result-line')?.textContent`)) ===
        '已取消',
    );
    await a.typeKeys('y');
    expect(await fieldValue(a)).toBe('https://example.com/slow#xy');
  });
});

describe('web import in the real window', () => {
  it('imports a WeChat-style page as a new open draft with its images stored', async () => {
    const { a, dir } = await startOnDraft();
    const address = stand.base + '/s/article';
    const created = await importDrafts(a, dir, address);
    expect(created).toHaveLength(1);
    const text = readFileSync(join(dir, created[0]), 'utf8');
    const lines = text.split('\n');
    expect(lines[0]).toBe('# ' + ARTICLE_TITLE);
    expect(lines[2]).toBe(`> 来源：[127.0.0.1](${address}) · 小 明 · 示例公众号 · 2024-06-10`);
    expect(text).toContain('## 第一节 开始');
    expect(text).toContain('- 一级甲\n  - 二级一\n  - 二级二\n- 一级乙');
    expect(text).toContain('```\nfunction f() {\n    return 1;\n}\n```');
    expect(text).toContain('| 名称 | 数量 |\n| --- | --- |\n| 苹果 | 3 |');
    expect(text).toContain('![红图](images/导入测试：一篇-微信文章-1.png)');
    expect(text).toContain('![蓝图](images/导入测试：一篇-微信文章-2.png)');
    expect(text).toContain(`![](${stand.base}/img/missing.png)`);
    expect(text).not.toContain('不该出现');
    expect(text.endsWith('最后一段。\n')).toBe(true);

    const images = readdirSync(join(dir, 'images')).sort();
    expect(images).toEqual(['导入测试：一篇-微信文章-1.png', '导入测试：一篇-微信文章-2.png']);
    expect(readFileSync(join(dir, 'images', images[0]))).toEqual(RED_PNG);
    expect(readFileSync(join(dir, 'images', images[1]))).toEqual(BLUE_PNG);

    // The new draft is the open one, in the editor and the toolbar.
    // The editor draws only the lines in view; the top of the draft is enough.
    await waitFor('the draft in the editor', async () =>
      (await editorText(a)).startsWith(lines.slice(0, 3).join('\n')),
    );
    const name = await a.execute<string>(`return document.querySelector('.toolbar-draft-name')?.textContent`);
    expect(created[0]).toBe(name + '.md');
    await waitFor('the status', async () =>
      (await statusText(a)).includes(`已导入「${name}」，存了 2 张图（3 张没抓到，正文里还是外链）`),
    );
    // The preview shows the stored image from the workspace, by its address.
    await waitFor('the stored image in the preview', () =>
      a.execute<boolean>(
        `const root = document.querySelector('.preview-pane .art-host')?.shadowRoot;
         return [...(root?.querySelectorAll('.art-body img') ?? [])].some(
           (i) => i.src.startsWith('pell-img://ws/images/') && i.complete && i.naturalWidth > 0)`,
      ),
    );
  });

  it('imports a page whose title, byline and alt texts Markdown could misread, with a long title', async () => {
    const { a, dir } = await startOnDraft();
    const { title } = TRICKY_PAGES.hostile;
    const address = stand.base + '/s/tricky/hostile';
    const created = await importDrafts(a, dir, address);
    expect(created).toHaveLength(1);
    const file = created[0];
    expect(Buffer.byteLength(file)).toBeLessThanOrEqual(255);
    expect(file).not.toContain('\u202E');
    expect(file.startsWith('一文读懂大模型推理加速技术(vLLM、TensorRT)对比 -img src=x onerror=alert(1)- 长长')).toBe(
      true,
    );

    const stem = '一文读懂大模型推理加速技术(vLLM、Tenso';
    expect(readdirSync(join(dir, 'images')).sort()).toEqual([stem + '-1.png', stem + '-2.png']);
    const text = readFileSync(join(dir, file), 'utf8');
    const lines = text.split('\n');
    expect(lines[0]).toBe('# ' + title.replace('<img', '\\<img'));
    expect(lines[2]).toBe(`> 来源：[127.0.0.1](${address}) · \\*作者\\* \\<b>乙\\</b>`);
    expect(text).toContain('\n前**两侧有空格**后\n');
    expect(text).toContain(`\n![图\\[1\\]](images/一文读懂大模型推理加速技术%28vLLM、Tenso-1.png)\n`);
    expect(text).toContain(`\n![示意图 \\*一\\* a\\_b](images/一文读懂大模型推理加速技术%28vLLM、Tenso-2.png)\n`);
    await waitFor('the status', async () => (await statusText(a)).includes('，存了 2 张图'));

    // The preview shows the title and byline as text, the stored images, and the alt texts unescaped.
    const view = await waitFor('the imported draft in the preview', async () => {
      const v = await a.execute<{ title: string; quote: string; alts: string[]; shown: boolean[]; bold: string[] }>(`
        const root = document.querySelector('.preview-pane .art-host')?.shadowRoot;
        const body = root?.querySelector('.art-body');
        return {
          title: root?.querySelector('.art-title')?.textContent ?? '',
          quote: body?.querySelector('blockquote')?.textContent ?? '',
          alts: [...(body?.querySelectorAll('img') ?? [])].map((i) => i.alt),
          shown: [...(body?.querySelectorAll('img') ?? [])].map(
            (i) => i.src.startsWith('pell-img://ws/images/') && i.complete && i.naturalWidth > 0,
          ),
          bold: [...(body?.querySelectorAll('strong') ?? [])].map((b) => b.textContent),
        };`);
      return v.shown.length === 2 && v.shown.every(Boolean) ? v : null;
    });
    expect(view).toEqual({
      title,
      quote: '来源：127.0.0.1 · *作者* <b>乙</b>',
      alts: ['图[1]', '示意图 *一* a_b'],
      shown: [true, true],
      bold: ['两侧有空格'],
    });
  });

  it('imports an ordinary page through the reader with images left remote', async () => {
    const { a, dir } = await startOnDraft();
    expect(await importDrafts(a, dir, 'www.example.com/article', false)).toEqual(['普通网页标题.md']);
    const text = readFileSync(join(dir, '普通网页标题.md'), 'utf8');
    expect(text).toBe(
      [
        '# 普通网页标题',
        '> 来源：[example.com](https://www.example.com/article) · 作者甲 · 2024-01-02',
        '第一段文字。',
        `![红色](${stand.base}/img/a.png)`,
        `![](${stand.base}/img/slow.png)`,
        '最后一段。',
      ].join('\n\n') + '\n',
    );
    expect(existsSync(join(dir, 'images'))).toBe(false);
    const reader = stand.requests.filter((r) => r.path === '/reader/').pop()!;
    expect(reader.body).toBe('url=' + encodeURIComponent('https://www.example.com/article'));
  });

  it('shows a failure in the dialog, and 取消 stops a slow import without a draft', async () => {
    const { a, dir } = await startOnDraft();
    await startImport(a, stand.base + '/s/verify');
    await waitFor('the verification message', () =>
      a.execute<boolean>(
        `return document.querySelector('.import-dialog .result-line')?.textContent === '微信要求验证后才让访问这篇文章。在浏览器里打开一次通过验证，过一会儿再试。'`,
      ),
    );
    const field = await element(a, 'input[name="import-url"]');
    await a.execute(`const i = document.querySelector('input[name="import-url"]'); i.select();`);
    await a.sendKeys(field, 'https://example.com/slow');
    await a.click(await element(a, '.import-dialog button', '抓取并新建草稿'));
    await element(a, '.import-dialog button', '导入中…');
    await a.click(await element(a, '.import-dialog button', '取消'));
    await waitFor('the cancel', () =>
      a.execute<boolean>(`return document.querySelector('.import-dialog .result-line')?.textContent === '已取消'`),
    );
    expect(markdownFiles(dir)).toEqual(['first.md']);
  });
});
