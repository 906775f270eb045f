// Publishing in the real window against the local WeChat stand-in: account
// set-up and connection test, a push with a workspace image and a remote
// image, the draft box, overwriting from it, and the 40164 address badge.
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { makePng } from '../src/testing/png';
import { FAULT_40164, WechatStandIn, imageServer } from '../src/testing/wechatStandIn';
import { AppSession, openWorkspace, sleep, waitFor } from './webdriver';

const KEY_CONTROL = '\uE009';
// Screenshots for the docs are written only when asked for.
const SHOTS = process.env.PELL_DOC_SHOTS ? resolve(dirname(fileURLToPath(import.meta.url)), '../../docs') : null;

async function shot(a: AppSession, name: string): Promise<void> {
  if (!SHOTS) return;
  await sleep(1000); // let images decode and paint
  writeFileSync(join(SHOTS, name), await a.screenshot());
}

let standIn: WechatStandIn;
let images: Awaited<ReturnType<typeof imageServer>>;
let app: AppSession | null = null;
let workspace: string | null = null;
let files: string | null = null;

beforeAll(async () => {
  standIn = new WechatStandIn();
  await standIn.start();
  images = await imageServer({ '/remote.png': { type: 'image/png', bytes: makePng(320, 200, 9) } });
});

afterAll(async () => {
  await standIn?.stop();
  await images?.stop();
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
  for (const dir of [workspace, files]) if (dir) rmSync(dir, { recursive: true, force: true });
  workspace = null;
  files = null;
});

async function openApp(): Promise<AppSession> {
  const dir = mkdtempSync(join(tmpdir(), 'pell-ws-'));
  workspace = dir;
  mkdirSync(join(dir, 'images'));
  writeFileSync(join(dir, 'images', 'local.png'), makePng(480, 300, 3));
  writeFileSync(
    join(dir, '推送.md'),
    `# 春天的第一篇\n\n一段正文，带一张本地图和一张远程图。\n\n![[local.png]]\n\n![远程图](${images.base}/remote.png)\n`,
  );
  const a = await AppSession.start({
    navigate: false,
    env: { PELL_WECHAT_API_BASE: standIn.base, PELL_IP_LOOKUP_URL: standIn.ipLookupUrl },
  });
  app = a;
  await openWorkspace(a, dir);
  await waitFor('the editor', () => a.execute<boolean>(`return !!document.querySelector('.cm-content')`), 15000);
  return a;
}

function elementId(ref: Record<string, string> | null | undefined): string | undefined {
  if (!ref) return undefined;
  const key = Object.keys(ref).find((k) => k.startsWith('element-'));
  return key ? ref[key] : undefined;
}

async function element(a: AppSession, css: string): Promise<string> {
  const id = await waitFor('element ' + css, async () =>
    elementId(await a.execute<Record<string, string> | null>('return document.querySelector(arguments[0])', css)),
  );
  return id;
}

/** The button whose text (or accessible label) is `label`, inside `scope`. */
async function button(a: AppSession, label: string, scope = 'body'): Promise<string> {
  return waitFor('button ' + label, async () =>
    elementId(
      await a.execute<Record<string, string> | null>(
        `const [scope, label] = arguments;
         return [...document.querySelectorAll(scope + ' button')].find(
           (b) => b.textContent.trim() === label || b.getAttribute('aria-label') === label) ?? null;`,
        scope,
        label,
      ),
    ),
  );
}

async function replaceText(a: AppSession, css: string, text: string): Promise<void> {
  const input = await element(a, css);
  await a.click(input);
  await a.sendKeys(input, KEY_CONTROL + 'a' + KEY_CONTROL + text);
}

/** The text of a frame's body, read by switching the driver into the frame. */
async function frameText(a: AppSession, css: string): Promise<string> {
  const call = async (path: string, body: unknown) => {
    const res = await fetch(`${a.base}/session/${a.sessionId}${path}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
    return ((await res.json()) as { value: unknown }).value;
  };
  const ref = await a.execute<Record<string, string>>('return document.querySelector(arguments[0])', css);
  await call('/frame', { id: ref });
  try {
    return await waitFor(
      'frame text',
      async () => (await a.execute<string>('return document.body ? document.body.innerText : ""')) || null,
    );
  } finally {
    await call('/frame/parent', {});
  }
}

const textOf = (a: AppSession, css: string) =>
  a.execute<string>('const el = document.querySelector(arguments[0]); return el ? el.textContent : ""', css);

async function enterAccount(a: AppSession): Promise<void> {
  await a.click(await button(a, '设置', '.toolbar'));
  await replaceText(a, '.settings input[placeholder="wx…"]', standIn.appid);
  await replaceText(a, '.settings input[placeholder="••••••••"]', standIn.secret);
}

describe('publishing to the WeChat draft box', () => {
  it('tests the connection, pushes an article, lists it and overwrites it from the draft box', async () => {
    const a = await openApp();
    await enterAccount(a);
    await a.click(await button(a, '测试连接', '.settings'));
    const result = await waitFor('connection result', async () => {
      const t = await textOf(a, '.settings .result-line');
      return t.startsWith('连接正常') ? t : null;
    });
    expect(result).toBe('连接正常，草稿箱接口可用（草稿箱现有 0 篇）');
    await a.click(await button(a, '完成', '.settings'));

    // The push: title, author, digest and a chosen cover.
    files = mkdtempSync(join(tmpdir(), 'pell-cover-'));
    const coverPath = join(files, 'cover.png');
    writeFileSync(coverPath, makePng(900, 500, 12));
    await a.click(await button(a, '推草稿', '.toolbar'));
    await waitFor(
      'title filled from the article',
      async () =>
        (await a.execute<string>(`return document.querySelector('.publish-title')?.value ?? ''`)) === '春天的第一篇',
    );
    await replaceText(a, '.publish-title', '推送测试：春天');
    await replaceText(a, '.publish-digest', '一句摘要');
    await replaceText(a, '.publish-author', '小编');
    await a.sendKeys(await element(a, '.publish-cover-file'), coverPath);
    await element(a, '.publish-cover-thumb');
    if (SHOTS) standIn.delays.material = 3000;
    await a.click(await button(a, '推到草稿箱', '.publish-dialog'));
    if (SHOTS) {
      await waitFor(
        'upload progress',
        async () => (await textOf(a, '.publish-progress')).startsWith('正在上传图片'),
        20000,
      );
      await shot(a, 'screenshot-publish.png');
      delete standIn.delays.material;
    }
    const toast = await waitFor(
      'the success toast',
      async () => {
        const t = await textOf(a, '.status-line');
        return t.includes('已推送到草稿箱') ? t : null;
      },
      30000,
    );
    expect(toast).toContain('已推送到草稿箱（换图 2 张');
    expect(await a.execute<boolean>(`return !!document.querySelector('.publish-dialog')`)).toBe(false);

    expect(standIn.drafts).toHaveLength(1);
    const [article] = standIn.drafts[0].articles;
    expect(article).toMatchObject({
      title: '推送测试：春天',
      author: '小编',
      digest: '一句摘要',
      need_open_comment: 1,
    });
    const content = String(article.content);
    expect(content).not.toMatch(/\sclass=|\sid=|<style|data-line|data-tip/);
    expect(content).toContain('style="');
    const srcs = [...content.matchAll(/<img[^>]*\ssrc="([^"]*)"/g)].map((m) => m[1].replace(/&amp;/g, '&'));
    expect(srcs).toHaveLength(2);
    const imageHost = new URL(standIn.base).host;
    for (const src of srcs) {
      const url = new URL(src);
      expect(url.host).toBe(imageHost);
      expect(url.searchParams.get('from')).toBe('appmsg');
    }
    // Two body images and one cover went up; the cover is the chosen file.
    const uploads = standIn.calls('material');
    expect(uploads.map((u) => u.file?.name)).toEqual(['local.png', '远程图.png', 'cover.png']);
    expect(article.thumb_media_id).toBe([...standIn.materials.values()].find((m) => m.name === 'cover.png')?.id);
    expect(uploads.every((u) => u.query.access_token?.startsWith('tok-'))).toBe(true);

    // The draft box lists it.
    await a.click(await button(a, '草稿箱', '.toolbar'));
    await waitFor('the draft row', async () => (await textOf(a, '.draft-box .draft-title')) === '推送测试：春天');
    expect(await textOf(a, '.draft-box .draft-page')).toBe('1 / 1');
    await a.click(await button(a, '看正文', '.draft-box'));
    await element(a, '.draft-box iframe.draft-frame');
    const frame = await a.execute<{ sandbox: string; doc: string }>(
      `const f = document.querySelector('.draft-frame'); return { sandbox: f.getAttribute('sandbox'), doc: f.srcdoc };`,
    );
    expect(frame.sandbox).toBe('');
    expect(frame.doc).toContain('一段正文');
    // The frame really shows the body: read it from inside.
    expect(await frameText(a, '.draft-frame')).toContain('一段正文，带一张本地图和一张远程图。');
    await shot(a, 'screenshot-draft-reading.png');
    await a.click(await button(a, '返回列表', '.draft-box'));
    await element(a, '.draft-box .draft-row');
    await shot(a, 'screenshot-draft-box.png');

    // Overwrite it from the draft box.
    await a.click(await button(a, '更新', '.draft-box'));
    await waitFor('the update dialog', async () => (await textOf(a, '.publish-dialog h2')) === '更新草稿');
    expect(await a.execute<string>(`return document.querySelector('.publish-title').value`)).toBe('推送测试：春天');
    expect(await a.execute<string>(`return document.querySelector('.publish-digest').value`)).toBe('一句摘要');
    await replaceText(a, '.publish-title', '改过的标题');
    await a.click(await button(a, '更新这篇草稿', '.publish-dialog'));
    await waitFor('the update toast', async () => (await textOf(a, '.status-line')).includes('已更新草稿'), 30000);
    expect(standIn.drafts).toHaveLength(1);
    const updates = standIn.calls('draft/update');
    expect(updates).toHaveLength(1);
    expect(updates[0].json).toMatchObject({ media_id: standIn.drafts[0].media_id, index: 0 });
    expect(standIn.drafts[0].articles[0].title).toBe('改过的标题');
    // Nothing was uploaded again: the upload cache knew every image.
    expect(standIn.calls('material')).toHaveLength(3);
  }, 300000);

  it('words failures readably: not-JSON answers, long refusals, and no stale toast over them', async () => {
    const a = await openApp();
    // A laptop-sized window: the dialog reaches down to where the toast shows.
    await a.setWindowSize(1200, 700);
    await enterAccount(a);
    await a.click(await button(a, '完成', '.settings'));
    const errorLine = async () => {
      const t = await textOf(a, '.publish-dialog .result-line.is-error');
      return t === '' ? null : t;
    };

    // A gateway's HTML page instead of JSON.
    standIn.fail('token', 'nonjson');
    await a.click(await button(a, '推草稿', '.toolbar'));
    await a.click(await button(a, '推到草稿箱', '.publish-dialog'));
    expect(await waitFor('the not-JSON message', errorLine, 30000)).toMatch(
      /^微信接口返回的不是 JSON（HTTP 502）：.+\n详情：JSON Parse error: /,
    );

    // A refusal quoting a long address: every part of it stays readable.
    const hint = 'https://mp.weixin.qq.com/' + 'wiki/a1b2c3d4e5f6'.repeat(14);
    standIn.fail('draft/add', { errcode: 45166, errmsg: 'invalid content hint: [' + hint + ']' });
    await a.click(await button(a, '推到草稿箱', '.publish-dialog'));
    const refusal = await waitFor(
      'the refusal',
      async () => ((await errorLine()) ?? '').includes('45166') || null,
      30000,
    );
    expect(refusal).toBe(true);
    const box = await a.execute<{ clipped: boolean; hidden: boolean; text: string }>(`
      const line = document.querySelector('.publish-dialog .result-line');
      const holder = document.querySelector('.publish-foot-text');
      return {
        clipped: line.scrollWidth > line.clientWidth + 1,
        hidden: holder.scrollHeight > holder.clientHeight + 1 || holder.scrollWidth > holder.clientWidth + 1,
        text: line.textContent,
      };`);
    expect(box.text).toContain(hint);
    expect(box.text).toContain('实际发出的正文：');
    expect(box).toMatchObject({ clipped: false, hidden: false });

    // A push that works, then straight back in: its toast keeps clear of the dialog's result line.
    // The toast lives 2.2 s, which a loaded machine can spend on a few driver round trips: the
    // button is found beforehand, the reopening is one click, and the page notes the toast and
    // the dialog's footer the moment the footer appears.
    const reopen = await button(a, '推草稿', '.toolbar');
    await a.execute(`
      window.__toastOverDialog = null;
      // The dialog open now closes with the push; the next one to appear is the reopened one.
      let closed = false;
      const seen = new MutationObserver(() => {
        const foot = document.querySelector('.publish-dialog .modal-foot');
        if (!foot) closed = true;
        if (!foot || !closed) return;
        seen.disconnect();
        const pill = document.querySelector('.status-line');
        const dialog = foot.getBoundingClientRect();
        const r = pill.getBoundingClientRect();
        window.__toastOverDialog = {
          visible: pill.classList.contains('is-visible'),
          overlaps: r.left < dialog.right && r.right > dialog.left && r.top < dialog.bottom && r.bottom > dialog.top,
        };
      });
      seen.observe(document.body, { childList: true, subtree: true });`);
    await a.click(await button(a, '推到草稿箱', '.publish-dialog'));
    await waitFor('the success toast', async () => (await textOf(a, '.status-line')).includes('已推送到草稿箱'), 30000);
    await a.click(reopen);
    const overlap = await waitFor('the reopened dialog', () =>
      a.execute<{ visible: boolean; overlaps: boolean } | null>('return window.__toastOverDialog'),
    );
    expect(overlap).toEqual({ visible: true, overlaps: false });
    // A new attempt takes the old toast down before its own result shows.
    const title = await element(a, '.publish-title');
    await a.click(title);
    await a.sendKeys(title, KEY_CONTROL + 'a' + KEY_CONTROL + '\uE003');
    await a.click(await button(a, '推到草稿箱', '.publish-dialog'));
    expect(await waitFor('the local check', errorLine)).toBe('发布前检查未通过：\n• 标题不能为空');
    expect(
      await a.execute<boolean>(`return document.querySelector('.status-line').classList.contains('is-visible')`),
    ).toBe(false);
  }, 240000);

  it('puts the address of a 40164 refusal into the badge', async () => {
    const a = await openApp();
    await enterAccount(a);
    standIn.fail('token', FAULT_40164);
    await a.click(await button(a, '测试连接', '.settings'));
    const badge = await waitFor('the IP badge', async () => (await textOf(a, '.settings .ip-badge')) || null);
    expect(badge).toBe('203.0.113.7');
    expect(await textOf(a, '.settings .result-line')).toBe(
      '出口 IP 不在白名单里 —— 白名单是强制的，必须把下面这个 IP 填进控制台：203.0.113.7\n[errcode 40164] ' +
        FAULT_40164.errmsg,
    );
    // The lookup names this machine's address.
    await a.click(await button(a, '获取出口 IP', '.settings'));
    await waitFor('the looked-up address', async () => (await textOf(a, '.settings .ip-badge')) === standIn.ip);
  }, 180000);
});
