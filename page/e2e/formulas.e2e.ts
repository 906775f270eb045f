// A draft with a YAML header, formulas and a Mermaid diagram in the real
// window: the preview and the paste view draw them, copying puts SVG formulas
// and a PNG diagram on the X clipboard with nothing WeChat's editor drops,
// and the push to the local WeChat stand-in uploads the diagram and takes
// the header's title and author.
import { execFileSync } from 'node:child_process';
import { existsSync, rmSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { WechatStandIn } from '../src/testing/wechatStandIn';
import { AppSession, button, element, sleep, startInWorkspace, waitFor } from './webdriver';

const KEY_CONTROL = '\uE009';
const KEY_END = '\uE010';
const KEY_ENTER = '\uE007';

const DRAFT = `---
title: 文首里的标题
author: 文首作者
tags: [数学, 图表]
---
# 正文标题

质能方程 $E=mc^2$ 写在行内，价格 $5 到 $10 仍是正文。

$$
\\int_0^1 x^2\\,dx = \\frac{1}{3}
$$

\`\`\`mermaid
graph TD
  A[开始] --> B[结束]
\`\`\`

结尾一段。
`;

const ART = `const art = document.querySelector('.preview-pane .art-host')?.shadowRoot?.querySelector('.art-body');`;

interface Shown {
  text: string;
  svgs: number;
  paths: number;
  diagram: { src: string; width: number; natural: number } | null;
  displayAlign: string;
}

const shown = (a: AppSession) =>
  a.execute<Shown>(`${ART}
    if (!art) return { text: '', svgs: 0, paths: 0, diagram: null, displayAlign: '' };
    const img = art.querySelector('img[alt="图表"]');
    const display = art.querySelector('section > svg')?.parentElement;
    return {
      text: art.innerText,
      svgs: art.querySelectorAll('svg').length,
      paths: art.querySelectorAll('svg path').length,
      diagram: img && img.complete && img.naturalWidth > 0
        ? { src: img.getAttribute('src').slice(0, 22), width: img.getBoundingClientRect().width, natural: img.naturalWidth }
        : null,
      displayAlign: display ? getComputedStyle(display).textAlign + ' ' + getComputedStyle(display).overflowX : '',
    };`);

function xclipOut(target: string): string {
  return execFileSync('xclip', ['-selection', 'clipboard', '-o', '-t', target], {
    env: process.env,
    timeout: 5000,
  }).toString('utf8');
}

async function replaceText(a: AppSession, css: string, text: string): Promise<void> {
  const input = await element(a, css);
  await a.click(input);
  await a.sendKeys(input, KEY_CONTROL + 'a' + KEY_CONTROL + text);
}

const textOf = (a: AppSession, css: string) =>
  a.execute<string>('const el = document.querySelector(arguments[0]); return el ? el.textContent : ""', css);

describe('front matter, formulas and diagrams in the real window', () => {
  let standIn: WechatStandIn;
  let app: AppSession;
  let workspace: string;

  beforeAll(async () => {
    standIn = new WechatStandIn();
    await standIn.start();
    ({ app, dir: workspace } = await startInWorkspace(
      { '公式.md': DRAFT },
      { env: { PELL_WECHAT_API_BASE: standIn.base, PELL_IP_LOOKUP_URL: standIn.ipLookupUrl } },
    ));
  }, 60000);

  afterAll(async () => {
    const home = app?.home;
    try {
      await app?.dispose();
    } catch {
      for (let i = 0; i < 20 && home && existsSync(home); i++) await sleep(250);
    }
    await standIn?.stop();
    rmSync(workspace, { recursive: true, force: true });
  });

  it('draws the formulas and the diagram in the preview and the paste view, the header left out', async () => {
    const first = await waitFor(
      'formulas and the diagram drawn',
      async () => {
        const s = await shown(app);
        return s.svgs >= 2 && s.diagram ? s : null;
      },
      30000,
    );
    expect(first.paths).toBeGreaterThan(10);
    // Drawing diagrams keeps no action busy.
    expect(await textOf(app, '.toolbar button[title^="复制为富文本"]')).toBe('复制正文');
    expect(first.diagram!.src).toBe('data:image/png;base64,');
    // The picture holds twice the pixels it is shown with.
    expect(first.diagram!.natural).toBe(Math.round(first.diagram!.width) * 2);
    expect(first.displayAlign).toBe('center auto');
    expect(first.text).toContain('价格 $5 到 $10 仍是正文');
    expect(first.text).not.toMatch(/文首里的标题|tags:|E=mc\^2|graph TD/);
    // The editor shows the header as YAML: each key is a token of its own, coloured.
    const yamlKeys = await waitFor('the header highlighted', async () => {
      const keys = await app.execute<string[]>(
        `return [...document.querySelectorAll('.cm-line')].slice(1, 4).flatMap((l) =>
           [...l.querySelectorAll('span[class]')].filter((s) => getComputedStyle(s).color !== getComputedStyle(l).color)
             .map((s) => s.textContent))`,
      );
      return ['title', 'author', 'tags'].every((k) => keys.includes(k)) ? keys : null;
    });
    expect(yamlKeys).not.toContain('title: 文首里的标题');

    // A formula typed with real keys is drawn too.
    await app.click(await element(app, '.cm-content'));
    await app.typeKeys(KEY_CONTROL + KEY_END + KEY_CONTROL + KEY_ENTER + KEY_ENTER + '新增 $a^2+b^2$ 公式');
    await waitFor('the typed formula drawn', async () => (await shown(app)).svgs >= 3 || null, 20000);

    await app.click(await button(app, '公众号视图'));
    const pasted = await waitFor('the paste view', async () => {
      const s = await shown(app);
      const on = await app.execute<string>(
        `return document.querySelector('.preview-switch')?.getAttribute('aria-checked') ?? ''`,
      );
      return on === 'true' && s.svgs >= 3 && s.diagram ? s : null;
    });
    expect(pasted.text).not.toMatch(/文首里的标题|tags:/);
    await app.click(await button(app, '公众号视图'));
  }, 90000);

  it('copies SVG formulas and a PNG diagram with nothing WeChat drops', async () => {
    await app.click(await element(app, '.toolbar button[title^="复制为富文本"]'));
    await waitFor(
      'the copy status',
      () => app.execute<boolean>(`return /已复制，去公众号/.test(document.body.innerText)`),
      30000,
    );
    const html = xclipOut('text/html');
    expect((html.match(/<svg\b/g) ?? []).length).toBeGreaterThanOrEqual(3);
    expect(html).toMatch(/<path d="M[^"]+"/);
    expect(html).toMatch(/<img [^>]*src="data:image\/png;base64,[A-Za-z0-9+/=]{200,}"/);
    expect(html).not.toMatch(/<style|<foreignObject|\sclass=|<use\b|xlink:href|data-line|data-math/i);
    expect(html).not.toMatch(/文首里的标题|tags:|graph TD/);
    const text = xclipOut('UTF8_STRING');
    expect(text).toContain('价格 $5 到 $10 仍是正文');
  }, 60000);

  it('pushes with the header as defaults and the diagram uploaded as a body image', async () => {
    await app.click(await button(app, '设置', '.toolbar'));
    await replaceText(app, '.settings input[placeholder="wx…"]', standIn.appid);
    await replaceText(app, '.settings input[placeholder="••••••••"]', standIn.secret);
    await app.click(await button(app, '完成', '.settings'));

    await app.click(await button(app, '推草稿', '.toolbar'));
    await waitFor(
      'the header title',
      async () =>
        (await app.execute<string>(`return document.querySelector('.publish-title')?.value ?? ''`)) === '文首里的标题',
    );
    expect(await app.execute<string>(`return document.querySelector('.publish-author')?.value ?? ''`)).toBe('文首作者');
    await app.click(await button(app, '推到草稿箱', '.publish-dialog'));
    await waitFor(
      'the success toast',
      async () => (await textOf(app, '.status-line')).includes('已推送到草稿箱') || null,
      60000,
    );
    expect(standIn.drafts).toHaveLength(1);
    const [article] = standIn.drafts[0].articles;
    expect(article).toMatchObject({ title: '文首里的标题', author: '文首作者' });
    const content = String(article.content);
    expect((content.match(/<svg\b/g) ?? []).length).toBeGreaterThanOrEqual(3);
    expect(content).not.toMatch(/<style|<foreignObject|\sclass=|<use\b|data-line|文首里的标题|tags:/);
    // The diagram went up like any body image and is the cover.
    const srcs = [...content.matchAll(/<img[^>]*\ssrc="([^"]*)"/g)].map((m) => m[1]);
    expect(srcs).toHaveLength(1);
    expect(new URL(srcs[0].replace(/&amp;/g, '&')).host).toBe(new URL(standIn.base).host);
    const uploads = standIn.calls('material');
    expect(uploads.length).toBe(1);
    expect(uploads[0].file?.type ?? 'image/png').toMatch(/png/);
    expect(article.thumb_media_id).toBeTruthy();
  }, 90000);
});
