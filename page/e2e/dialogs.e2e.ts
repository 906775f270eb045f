// Dialogs in the real window against the local WeChat stand-in: the settings
// dialog closes at once over a hung request and words a failed IP lookup next
// to its button; the draft box shows a failed load with a retry; no editor
// scrollbar shows through a dialog.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { WechatStandIn } from '../src/testing/wechatStandIn';
import { decodePng, pixel } from './png';
import { AppSession, removeTempFolders, sleep, startInWorkspace, waitFor } from './webdriver';

const CONTROL = '\uE009';
const ESCAPE = '\uE00C';

function longDraft(): string {
  return Array.from({ length: 200 }, (_, i) => `第 ${i + 1} 行的正文。`).join('\n\n');
}

describe('dialogs in the real window', () => {
  let app: AppSession;
  let standIn: WechatStandIn;

  beforeAll(async () => {
    standIn = new WechatStandIn();
    await standIn.start();
    ({ app } = await startInWorkspace(
      { '长稿.md': longDraft() },
      { env: { PELL_WECHAT_API_BASE: standIn.base, PELL_IP_LOOKUP_URL: standIn.ipLookupUrl } },
    ));
  });

  afterAll(async () => {
    await app?.dispose();
    await standIn?.stop();
    removeTempFolders();
  });

  /** The button whose text (or accessible label) is `label`, inside `scope`. */
  const button = (label: string, scope = 'body') =>
    waitFor('button ' + label, async () => {
      const ids = await app.findAll(scope + ' button');
      for (const id of ids) {
        const text = await app.execute<string>(
          'const b = arguments[0]; return b.textContent.trim() + "|" + (b.getAttribute("aria-label") ?? "")',
          { 'element-6066-11e4-a52e-4f735466cecf': id },
        );
        if (text.split('|').includes(label)) return id;
      }
      return null;
    });
  const textOf = (css: string) =>
    app.execute<string>('const el = document.querySelector(arguments[0]); return el ? el.textContent : ""', css);
  const open = (css: string) => app.execute<boolean>('return !!document.querySelector(arguments[0])', css);

  async function replaceText(css: string, text: string): Promise<void> {
    const input = await waitFor('field ' + css, () => app.find(css).catch(() => null));
    await app.click(input);
    await app.sendKeys(input, CONTROL + 'a' + CONTROL + text);
  }

  it('draws no editor scrollbar over a dialog', async () => {
    // The scrollbar shows while the editor scrolls under the open dialog.
    const edge = await app.execute<{ x: number; y: number }>(`
      const r = document.querySelector('.cm-scroller').getBoundingClientRect();
      return { x: Math.round(r.right - 5), y: Math.round(r.top + r.height / 2) };`);
    await app.movePointer(edge.x, edge.y);
    await app.click(await button('草稿箱', '.toolbar'));
    await waitFor('the draft box', () => open('.draft-box .draft-box-empty'));
    await app.execute(`document.querySelector('.cm-scroller').scrollTop = 600`);
    await sleep(300);
    const box = await app.execute<{ left: number; right: number; top: number; bottom: number }>(
      `return document.querySelector('.draft-box').getBoundingClientRect().toJSON()`,
    );
    // The editor's right edge lies inside the dialog at this size.
    expect(edge.x).toBeGreaterThan(box.left + 20);
    expect(edge.x).toBeLessThan(box.right - 20);
    const png = decodePng(await app.screenshot());
    const dialogColour = pixel(png, Math.round(box.left + 40), Math.round(box.bottom - 100));
    for (let y = Math.round(box.top + 80); y < box.bottom - 90; y += 4) {
      expect(pixel(png, edge.x, y), 'at y ' + y).toEqual(dialogColour);
    }
    await app.click(await button('关闭', '.draft-box .modal-foot'));
    await waitFor('the dialog gone', async () => !(await open('.draft-box')));
  });

  it('words a failed IP lookup next to its button, naming the lookup service', async () => {
    await app.click(await button('设置', '.toolbar'));
    await replaceText('.settings input[placeholder="wx…"]', standIn.appid);
    await replaceText('.settings input[placeholder="••••••••"]', standIn.secret);
    standIn.fail('ip', 'nonjson');
    await app.click(await button('获取出口 IP', '.settings'));
    const text = await waitFor('the lookup error', async () => (await textOf('.settings .ip-row .ip-error')) || null);
    expect(text).toMatch(/^查出口 IP 的服务返回的不是 JSON（HTTP 502）/);
    expect(text).not.toContain('微信');
    // The footer's result line is for the connection test, not this.
    expect(await textOf('.settings .result-line')).toBe('');
    // A second try that succeeds clears it.
    await app.click(await button('获取出口 IP', '.settings'));
    await waitFor('the address', async () => (await textOf('.settings .ip-badge')) === standIn.ip);
    expect(await open('.settings .ip-error')).toBe(false);
  });

  it('closes the settings dialog at once over a request that never answers', async () => {
    standIn.fail('ip', 'hang');
    await app.click(await button('获取出口 IP', '.settings'));
    await waitFor('the lookup running', async () => (await textOf('.settings .ip-row .btn')) === '获取中…');
    await app.click(await button('完成', '.settings'));
    await waitFor('the dialog gone', async () => !(await open('.settings')), 3000);
    // Opening again starts idle: nothing is still waiting.
    await app.click(await button('设置', '.toolbar'));
    const again = await button('获取出口 IP', '.settings');
    expect(
      await app.execute<boolean>('return arguments[0].disabled', { 'element-6066-11e4-a52e-4f735466cecf': again }),
    ).toBe(false);
    await app.pressKey(ESCAPE);
    await waitFor('the dialog gone', async () => !(await open('.settings')));
  });

  it('shows a failed draft box load in its body with a retry', async () => {
    standIn.seedDraft([{ title: '已有的一篇' }]);
    standIn.fail('draft/batchget', { errcode: 45009, errmsg: 'reach max api daily quota limit' });
    await app.click(await button('草稿箱', '.toolbar'));
    const failure = await waitFor(
      'the failure in the body',
      async () => (await textOf('.draft-box .modal-body [role=alert]')) || null,
    );
    expect(failure).toContain('接口调用超过频率限制，等一会儿再试');
    expect(await open('.draft-box .draft-page')).toBe(false);
    await app.click(await button('重试', '.draft-box'));
    await waitFor('the list', async () => (await textOf('.draft-box .draft-title')).includes('已有的一篇'));
    expect(await textOf('.draft-box .draft-page')).toBe('1 / 1');
    await app.click(await button('关闭', '.draft-box .modal-foot'));
  });
});
