// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import * as appConfig from '../platform/appConfig';
import { pngDataUrl, sha256Hex, startHarness, stopHarness, type Harness } from '../testing/wechatHarness';
import { makePng } from '../testing/png';
import { FAULT_40164, imageServer } from '../testing/wechatStandIn';
import { callWechat, partFileName } from './api';
import { readToken, readUploads, uploadDigest, UPLOADS_KEY } from './caches';
import {
  altName,
  checkConnection,
  getAccessToken,
  getDraft,
  listDrafts,
  lookupEgressIp,
  normalizeImageUrl,
  uploadBodyImages,
  uploadCover,
} from './client';
import { setWechatDeps } from './deps';
import { WechatError, blockedIpOf } from './errors';

let h: Harness;

beforeEach(async () => {
  h = await startHarness();
});

afterEach(async () => {
  await stopHarness(h);
});

describe('upload address normalisation', () => {
  it.each([
    ['http://mmbiz.qpic.cn/a/0', 'https://mmbiz.qpic.cn/a/0?from=appmsg'],
    ['HTTP://mmbiz.qpic.cn/a/0', 'https://mmbiz.qpic.cn/a/0?from=appmsg'],
    ['https://mmbiz.qpic.cn/a/0?wx_fmt=png', 'https://mmbiz.qpic.cn/a/0?wx_fmt=png&from=appmsg'],
    ['https://mmbiz.qpic.cn/a/0?from=appmsg', 'https://mmbiz.qpic.cn/a/0?from=appmsg'],
    ['https://mmbiz.qpic.cn/a/0?x=1&FROM=APPMSG', 'https://mmbiz.qpic.cn/a/0?x=1&FROM=APPMSG'],
    ['https://mmbiz.qpic.cn/a/0?from=appmsgx', 'https://mmbiz.qpic.cn/a/0?from=appmsgx&from=appmsg'],
  ])('%s → %s', (input, expected) => {
    expect(normalizeImageUrl(input)).toBe(expected);
  });
});

describe('names and digests', () => {
  it.each([
    ['a/b\\c:d*e?f"g<h>i|j', 3, 'abcdefghij'],
    ['   ', 2, 'image-2'],
    ['长'.repeat(50), 1, '长'.repeat(40)],
  ])('alt %j at %i names the file %j', (alt, pos, name) => {
    expect(altName(alt, pos)).toBe(name);
  });

  it.each([
    ['photo.PNG', 'image/png', 'photo.PNG'],
    ['photo.jpeg', 'image/jpeg', 'photo.jpeg'],
    ['photo.webp', 'image/png', 'photo.png'],
    ['photo.gif', 'image/gif', 'photo.jpg'],
    ['.hidden', 'image/jpeg', 'image.jpg'],
    ['截图', 'image/png', '截图.png'],
  ])('part file name of %s (%s) is %s', (name, type, expected) => {
    expect(partFileName(name, type)).toBe(expected);
  });

  it('digests "v5:" + source with SHA-256 cut to 12 bytes', async () => {
    expect(await uploadDigest('data:image/png;base64,AAAA')).toBe(
      sha256Hex('v5:data:image/png;base64,AAAA').slice(0, 24),
    );
  });
});

describe('errors', () => {
  it('names the blocked address of a 40164 answer in a two-line message', async () => {
    h.standIn.fail('token', FAULT_40164);
    const err = await getAccessToken(h.settings).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(WechatError);
    const e = err as WechatError;
    expect(e.errcode).toBe(40164);
    expect(e.blockedIp).toBe('203.0.113.7');
    expect(e.message.split('\n')).toEqual([
      '出口 IP 不在白名单里 —— 白名单是强制的，必须把下面这个 IP 填进控制台：203.0.113.7',
      '[errcode 40164] ' + FAULT_40164.errmsg,
    ]);
  });

  it.each([
    ['invalid ip 203.0.113.7 ipv6 ::ffff, not in whitelist', '203.0.113.7'],
    ['Invalid IP 10.1.2.3, not in whitelist', '10.1.2.3'],
    ['ip not allowed', null],
  ])('blocked address of %j is %j', (raw, ip) => {
    expect(blockedIpOf(raw)).toBe(ip);
  });

  it.each([
    [
      { errcode: 40001, errmsg: 'invalid credential' },
      'AppSecret 不对，或这个 AppID 不是公众号的\n[errcode 40001] invalid credential',
    ],
    [
      { errcode: 45009, errmsg: 'reach max api daily quota limit' },
      '接口调用超过频率限制，等一会儿再试\n[errcode 45009] reach max api daily quota limit',
    ],
    [{ errcode: 99999, errmsg: 'odd' }, '微信返回了一个错误\n[errcode 99999] odd'],
    ['http500' as const, '微信服务端繁忙，稍后重试\n[errcode -1] system error'],
  ])('answers %j with %j', async (fault, message) => {
    h.standIn.fail('draft/count', fault);
    await expect(checkConnection(h.settings)).rejects.toThrow(message);
  });

  it.each([
    ['draft/count', () => checkConnection(h.settings)],
    ['token', () => getAccessToken(h.settings)],
  ] as const)(
    'says in Chinese that %s answered something that is not JSON, with the detail after it',
    async (route, run) => {
      h.standIn.fail(route, 'nonjson');
      const err = (await run().catch((e: unknown) => e)) as Error;
      expect(err).not.toBeInstanceOf(WechatError);
      // The parser's own words follow (JavaScriptCore and V8 word them differently).
      expect(err.message).toMatch(/^微信接口返回的不是 JSON（HTTP 502）：可能被代理或网关拦截\n详情：\S.*JSON/);
    },
  );

  it('names the IP lookup, not WeChat, when that answers something that is not JSON', async () => {
    h.standIn.fail('ip', 'nonjson');
    await expect(lookupEgressIp(h.settings)).rejects.toThrow(/^查出口 IP 的服务返回的不是 JSON（HTTP 502）：/);
  });

  it('names the IP lookup, not WeChat, when it cannot be reached, saying why first', async () => {
    setWechatDeps({ ipLookupUrl: async () => 'http://127.0.0.1:1/ip' });
    await expect(lookupEgressIp(h.settings)).rejects.toThrow(/^连不上查出口 IP 的服务：服务器拒绝了连接\n详情：\S/);
  });

  it('gives up on an answer that never comes, without showing the token', async () => {
    setWechatDeps({ timeoutMs: 300 });
    await getAccessToken(h.settings);
    h.standIn.fail('draft/count', 'hang');
    const err = (await callWechat(h.settings, 'probe', { token: readToken()!.token }).catch(
      (e: unknown) => e,
    )) as Error;
    expect(err.message).toMatch(/^连不上微信接口：等了太久没有回应（连接超时）\n详情：网络请求超时：/);
    expect(err.message).toContain('access_token=***');
    expect(err.message).not.toContain(readToken()?.token ?? 'tok-');
  });

  it('answers unknown routes and missing inputs locally', async () => {
    await expect(callWechat(h.settings, 'nosuch')).rejects.toThrow('[errcode -1] 未知路由 nosuch');
    await expect(callWechat({ ...h.settings, appid: '' }, 'token', { appid: '' })).rejects.toThrow(
      '缺少 AppID / AppSecret',
    );
    await expect(callWechat(h.settings, 'draft', { token: 't', articles: {} })).rejects.toThrow('缺少 articles');
    expect(h.requests).toEqual([]);
  });

  it('drops a token WeChat calls expired, so the retry gets a fresh one', async () => {
    h.standIn.fail('draft/count', { errcode: 42001, errmsg: 'access_token expired' });
    await expect(checkConnection(h.settings)).rejects.toThrow('access_token 已过期，重试一次即可');
    expect(readToken()).toBeNull();
    await expect(checkConnection(h.settings)).resolves.toEqual({
      canPublish: true,
      message: '连接正常，草稿箱接口可用（草稿箱现有 0 篇）',
    });
    expect(h.standIn.calls('token')).toHaveLength(2);
  });
});

describe('access token', () => {
  it('does not use a cached token issued for another AppID', async () => {
    appConfig.set(
      'wechat-token',
      JSON.stringify({ appid: 'wxother', token: 'tok-other', expiresAt: h.clock.now + 3600_000 }),
    );
    const token = await getAccessToken(h.settings);
    expect(token).not.toBe('tok-other');
    expect(h.standIn.calls('token')).toHaveLength(1);
    expect(readToken()?.appid).toBe(h.settings.appid);
  });

  it('caches a token of expires_in 200 for 60 seconds', async () => {
    h.standIn.expiresIn = 200;
    const first = await getAccessToken(h.settings);
    expect(readToken()?.expiresAt).toBe(h.clock.now + 60_000);
    h.clock.now += 59_999;
    expect(await getAccessToken(h.settings)).toBe(first);
    h.clock.now += 1;
    expect(await getAccessToken(h.settings)).not.toBe(first);
    expect(h.standIn.calls('token')).toHaveLength(2);
  });

  it('caches a normal token for its lifetime less five minutes and sends trimmed credentials', async () => {
    await getAccessToken({ ...h.settings, appid: h.settings.appid, secret: ' ' + h.settings.secret + ' ' });
    expect(readToken()?.expiresAt).toBe(h.clock.now + 6900_000);
    expect(h.standIn.calls('token')[0].json).toEqual({
      grant_type: 'client_credential',
      appid: h.settings.appid,
      secret: h.settings.secret,
    });
  });
});

describe('connection test and egress address', () => {
  it('reports the draft count on success', async () => {
    h.standIn.seedDraft([{ title: 'a' }]);
    expect(await checkConnection(h.settings)).toEqual({
      canPublish: true,
      message: '连接正常，草稿箱接口可用（草稿箱现有 1 篇）',
    });
  });

  it('tells credentials that work from a missing draft permission', async () => {
    h.standIn.fail('draft/count', { errcode: 48001, errmsg: 'api unauthorized rid: 1' });
    expect(await checkConnection(h.settings)).toEqual({
      canPublish: false,
      message: '凭据没问题，但草稿箱接口调不了。微信原话：\napi unauthorized rid: 1',
    });
  });

  it('always asks for a fresh token', async () => {
    await checkConnection(h.settings);
    await checkConnection(h.settings);
    expect(h.standIn.calls('token')).toHaveLength(2);
  });

  it('looks up the egress address', async () => {
    expect(await lookupEgressIp(h.settings)).toEqual({ ip: '198.51.100.23', stable: true });
  });
});

describe('body images', () => {
  it('uploads the same image used three times once and counts 1/3, 2/3, 3/3', async () => {
    const img = pngDataUrl(300, 200, 1);
    const html = `<p>x</p><img src="${img}" alt="图"><img src="${img}" alt="图"><p><img src="${img}"></p>`;
    const progress: string[] = [];
    const token = await getAccessToken(h.settings);
    const out = await uploadBodyImages(h.settings, token, html, (d, t) => progress.push(d + '/' + t));
    expect(progress).toEqual(['1/3', '2/3', '3/3']);
    expect(h.standIn.calls('material')).toHaveLength(1);
    expect(h.standIn.calls('material')[0].file?.name).toBe('图.png');
    expect(out.uploaded).toBe(1);
    const doc = new DOMParser().parseFromString(out.html, 'text/html');
    const srcs = Array.from(doc.querySelectorAll('img'), (i) => i.getAttribute('src'));
    const expected = h.standIn.imageUrl('mat-2').replace('http://', 'https://') + '?from=appmsg';
    expect(srcs).toEqual([expected, expected, expected]);
    expect(out.firstMediaId).toBe('mat-2');
    expect(out.smallestEdge).toBe(300);
  });

  it('leaves an article whose images are all on WeChat hosts unchanged', async () => {
    const html =
      '<p><img src="https://mmbiz.qpic.cn/a/0?from=appmsg" alt="a"><img src="http://mmbiz.qlogo.cn/b/640"><img src=""></p>';
    const out = await uploadBodyImages(h.settings, 'unused', html);
    expect(out).toEqual({ html, uploaded: 0, smallestEdge: null, firstMediaId: null, roundTrip: null });
    expect(h.requests).toEqual([]);
  });

  it('fetches remote images with their origin as Referer and reuses the upload cache', async () => {
    const images = await imageServer({ '/r.png': { type: 'image/png', bytes: makePng(50, 40, 2) } });
    try {
      const html = `<img src="${images.base}/r.png" alt="远">`;
      const token = await getAccessToken(h.settings);
      const first = await uploadBodyImages(h.settings, token, html);
      expect(images.hits).toEqual([{ path: '/r.png', referer: images.base }]);
      expect(first.smallestEdge).toBeNull();
      expect(first.roundTrip).toBeNull();
      const second = await uploadBodyImages(h.settings, token, html);
      expect(second.html).toBe(first.html);
      expect(h.standIn.calls('material')).toHaveLength(1);
      expect(Object.keys(readUploads())).toEqual([await uploadDigest(images.base + '/r.png')]);
    } finally {
      await images.stop();
    }
  });

  it('stops the pass at a failing image and names it', async () => {
    const images = await imageServer({});
    try {
      const html = `<img src="${pngDataUrl(20, 20)}" alt="一"><img src="${images.base}/gone.png" alt="二"><img src="${pngDataUrl(30, 30)}" alt="三">`;
      const progress: string[] = [];
      const token = await getAccessToken(h.settings);
      await expect(uploadBodyImages(h.settings, token, html, (d, t) => progress.push(d + '/' + t))).rejects.toThrow(
        '图片「二」上传失败：拉取图片失败（HTTP 404）',
      );
      expect(progress).toEqual(['1/3']);
      expect(h.standIn.calls('material')).toHaveLength(1);
    } finally {
      await images.stop();
    }
  });

  it('fetches a remote picture no further than the cap and says why it stopped', async () => {
    const huge = Buffer.concat([makePng(8, 8, 1), Buffer.alloc(13 * 1024 * 1024)]);
    const images = await imageServer({ '/huge.png': { type: 'image/png', bytes: huge } });
    try {
      const token = await getAccessToken(h.settings);
      await expect(
        uploadBodyImages(h.settings, token, `<img src="${images.base}/huge.png" alt="巨图">`),
      ).rejects.toThrow('图片「巨图」上传失败：图片超过 12 MB，没有抓取');
      expect(h.standIn.calls('material')).toEqual([]);
    } finally {
      await images.stop();
    }
  });

  it('lets a WeChat error through unchanged', async () => {
    h.standIn.fail('material', { errcode: 45009, errmsg: 'quota' });
    const token = await getAccessToken(h.settings);
    const err = await uploadBodyImages(h.settings, token, `<img src="${pngDataUrl(5, 5)}">`).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(WechatError);
  });

  it('measures what WeChat stored at /0 and at /640', async () => {
    const token = await getAccessToken(h.settings);
    const out = await uploadBodyImages(h.settings, token, `<img src="${pngDataUrl(1000, 500, 3)}" alt="大图">`);
    expect(out.roundTrip?.sent).toMatchObject({ w: 1000, h: 500 });
    expect(out.roundTrip?.stored).toMatchObject({ w: 1000, h: 500 });
    expect(out.roundTrip?.rendered).toMatchObject({ w: 640, h: 320 });
    expect(out.roundTrip?.url).toMatch(/\/0\?from=appmsg$/);
    expect(h.logs[0]).toMatch(/^\[正文图\] 大图 → 1000×500，\d+KB，原样未重编码$/);
    expect(h.logs[1]).toMatch(
      /^\[核对\] 传出 1000×500 \d+KB → \/0 存 1000×500 \d+KB → 正文用的 \/640 出 640×320 \d+KB$/,
    );
  });

  it('reads a bare-string cache entry as an address without media id', async () => {
    const img = pngDataUrl(10, 10);
    appConfig.set(UPLOADS_KEY, JSON.stringify({ [await uploadDigest(img)]: 'http://mmbiz.qpic.cn/old/0' }));
    const out = await uploadBodyImages(h.settings, 't', `<img src="${img}">`);
    expect(out.html).toBe('<img src="https://mmbiz.qpic.cn/old/0?from=appmsg">');
    expect(out.firstMediaId).toBeNull();
    expect(h.requests).toEqual([]);
  });
});

describe('cover', () => {
  it('uploads once per source and remembers the media id', async () => {
    const token = await getAccessToken(h.settings);
    const img = pngDataUrl(90, 60, 4);
    const id = await uploadCover(h.settings, token, img, '封面.png');
    expect(await uploadCover(h.settings, token, img, '封面.png')).toBe(id);
    expect(h.standIn.calls('material')).toHaveLength(1);
    expect(readUploads()['cover:' + (await uploadDigest(img))]).toEqual({ url: h.standIn.imageUrl(id), mediaId: id });
  });
});

describe('drafts', () => {
  it('lists without content and reads one draft', async () => {
    h.standIn.seedDraft([{ title: '一', content: '<p>1</p>', author: '甲' }]);
    h.standIn.seedDraft([
      { title: '二', content: '<p>2</p>' },
      { title: '三', content: '<p>3</p>' },
    ]);
    const list = await listDrafts(h.settings, 0, 10);
    expect(list.total).toBe(2);
    expect(list.items.map((i) => i.articles.map((a) => a.title))).toEqual([['二', '三'], ['一']]);
    expect(list.items[0].articles[0].content).toBe('');
    expect(h.standIn.calls('draft/batchget')[0].json).toEqual({ offset: 0, count: 10, no_content: 1 });
    const articles = await getDraft(h.settings, list.items[1].media_id);
    expect(articles.map((a) => [a.title, a.author, a.content])).toEqual([['一', '甲', '<p>1</p>']]);
    expect(articles[0].url).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/s\//);
  });
});
