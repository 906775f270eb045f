// `pelleditor publish` against the local WeChat stand-in, with the account in
// the real Secret Service: the media id on standard output, progress on
// standard error, the dialog's checks, upload cache and messages.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { makePng } from '../src/testing/png';
import { WechatStandIn } from '../src/testing/wechatStandIn';
import { appBinary } from './webdriver';
import { removeAccount, standInEnv, storeAccount } from './cliSupport';

describe('pelleditor publish', async () => {
  let root: string;
  let env: Record<string, string>;
  let standIn: WechatStandIn;

  // Asynchronous: the stand-in answers from this same process.
  const publish = (...args: string[]) =>
    new Promise<{ status: number | null; out: string; err: string }>((resolve, reject) => {
      const child = spawn(appBinary(), ['publish', ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
      let out = '';
      let err = '';
      child.stdout.on('data', (c: Buffer) => (out += c.toString('utf8')));
      child.stderr.on('data', (c: Buffer) => (err += c.toString('utf8')));
      child.on('error', reject);
      child.on('close', (status) => resolve({ status, out, err }));
    });

  beforeAll(async () => {
    root = mkdtempSync(join(tmpdir(), 'pell-publish-'));
    mkdirSync(join(root, 'images'));
    writeFileSync(join(root, 'images', 'a.png'), makePng(320, 200, 1));
    writeFileSync(join(root, 'images', 'b.png'), makePng(200, 320, 2));
    writeFileSync(join(root, 'cover.png'), makePng(900, 500, 3));
    writeFileSync(join(root, '两张图.md'), '# 两张图的文章\n\n正文。\n\n![甲](images/a.png)\n\n![乙](images/b.png)\n');
    writeFileSync(join(root, '没有图.md'), '# 只有字\n\n正文。\n');
    let base: Record<string, string>;
    ({ standIn, env: base } = await standInEnv(root));
    env = { ...base, DISPLAY: '', WAYLAND_DISPLAY: '' };
  });

  afterAll(async () => {
    if (env) removeAccount(env);
    await standIn?.stop();
    rmSync(root, { recursive: true, force: true });
  });

  it('says so when no account is stored, before any request', async () => {
    removeAccount(env);
    const run = await publish(join(root, '两张图.md'));
    expect(run.status).toBe(1);
    expect(run.err).toContain('还没填公众号凭据 —— 去「设置」里填 AppID 与 AppSecret');
    expect(run.out).toBe('');
    expect(standIn.received).toHaveLength(0);
  });

  it('pushes, prints the media id, and reuses the upload cache next time', async () => {
    storeAccount(env, standIn.appid, standIn.secret);
    const first = await publish(join(root, '两张图.md'));
    expect(first.status, first.err).toBe(0);
    const mediaId = first.out.trim();
    expect(first.out).toBe(mediaId + '\n');
    const draft = standIn.drafts.find((d) => d.media_id === mediaId)!;
    expect(draft.articles[0].title).toBe('两张图的文章');
    expect(draft.articles[0].content).not.toContain('data:');
    for (const line of ['正在检查微信连接…', '正在获取 access_token…', '正在上传图片 2/2…', '正在推送草稿…'])
      expect(first.err).toContain(line);
    expect(first.err).toContain('已推送到草稿箱（换图 2 张');
    const uploads = standIn.calls('material').length;

    // The same images again: taken from the cache the app keeps, not uploaded.
    const second = await publish(join(root, '两张图.md'), '--cover', join(root, 'cover.png'));
    expect(second.status, second.err).toBe(0);
    expect(standIn.calls('material').length).toBe(uploads + 1); // the cover only
    expect(second.out.trim()).not.toBe(mediaId);
  });

  it('overwrites an article of an existing draft with --update', async () => {
    const seeded = standIn.seedDraft([{ title: '旧标题', content: '<p>旧</p>', thumb_media_id: 'thumb-old' }]);
    const run = await publish(join(root, '没有图.md'), '--update', seeded.media_id + ':0');
    expect(run.status, run.err).toBe(0);
    expect(run.out).toBe(seeded.media_id + '\n');
    expect(run.err).toContain('已更新草稿');
    const article = standIn.drafts.find((d) => d.media_id === seeded.media_id)!.articles[0];
    expect(article.title).toBe('旧标题');
    expect(article.thumb_media_id).toBe('thumb-old');
    expect(article.content).toContain('只有字');
  });

  it('fails with the dialog messages and a non-zero exit', async () => {
    const noCover = await publish(join(root, '没有图.md'));
    expect(noCover.status).toBe(1);
    expect(noCover.err).toContain('发布前检查未通过：\n• 缺少封面：请选择一张封面图');
    expect(noCover.out).toBe('');

    standIn.fail('draft/add', { errcode: 45166, errmsg: 'invalid content hint' });
    const refused = await publish(join(root, '两张图.md'));
    expect(refused.status).toBe(1);
    expect(refused.err).toContain('45166');
    expect(refused.err).toContain('实际发出的正文：');
    expect(refused.out).toBe('');

    const noSuch = await publish(join(root, '两张图.md'), '--update', 'no-such-draft:0');
    expect(noSuch.status).toBe(1);
    expect(noSuch.out).toBe('');
  });
});
