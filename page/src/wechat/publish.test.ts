// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import * as appConfig from '../platform/appConfig';
import { compile } from '../render/compiler';
import { CLASSIC } from '../themes';
import { pngDataUrl, startHarness, stopHarness, type Harness } from '../testing/wechatHarness';
import { UPLOADS_KEY } from './caches';
import { WechatError } from './errors';
import {
  checksFailure,
  localChecks,
  prepareHtml,
  publishArticle,
  publishWithRecovery,
  sizeProblem,
  sizeReport,
  successToast,
  type PublishRequest,
} from './publish';

let h: Harness;
let progress: string[];

beforeEach(async () => {
  h = await startHarness();
  progress = [];
});

afterEach(async () => {
  await stopHarness(h);
});

function request(patch: Partial<PublishRequest>): PublishRequest {
  return { title: '标题', html: '<p>正文</p>', digest: '', onProgress: (t) => progress.push(t), ...patch };
}

describe('local checks', () => {
  const base = { title: '标题', html: '<p>字</p>', author: '', hasCover: true, hasTarget: false };
  it.each([
    [{ title: '题'.repeat(32) }, []],
    [{ title: '题'.repeat(33) }, ['标题 33 字，超过微信 32 字上限']],
    [{ title: '  ' }, ['标题不能为空']],
    [{ html: '<p> \n </p>' }, ['正文不能为空']],
    [{ html: '<p><img src="x.png"></p>' }, []],
    [{ hasCover: false }, ['缺少封面：请选择一张封面图']],
    [{ hasCover: false, hasTarget: true }, []],
    [{ hasCover: false, html: '<img src="data:image/png;base64,AA">' }, []],
    [{ author: '作'.repeat(17) }, ['作者超过微信 16 字上限']],
    [{ author: '作'.repeat(16) }, []],
    [
      { title: '', html: '', hasCover: false, author: '作'.repeat(17) },
      ['标题不能为空', '正文不能为空', '缺少封面：请选择一张封面图', '作者超过微信 16 字上限'],
    ],
  ])('%j gives %j', (patch, problems) => {
    expect(localChecks({ ...base, ...patch })).toEqual(problems);
  });

  it('lists the problems one per line', () => {
    expect(checksFailure(['标题不能为空', '正文不能为空'])).toBe('发布前检查未通过：\n• 标题不能为空\n• 正文不能为空');
  });
});

describe('html preparation and size', () => {
  it('removes editor markers, dead links and image styles', () => {
    const html =
      '<p data-line="3" style="a:b">x <a href="#fn1">1</a> <a href="">y</a> <a href="https://e.com">z</a></p>' +
      '<section data-tip style="c:d"><img src="i.png" style="width:50%" alt="i"></section><p data-line="x1">q</p>';
    expect(prepareHtml(html)).toBe(
      '<p style="a:b">x 1 y <a href="https://e.com">z</a></p><section style="c:d"><img src="i.png" alt="i"></section><p data-line="x1">q</p>',
    );
  });

  const styled = (text: string) => `<p style="${'color:#333;line-height:1.75;'.repeat(4)}">${text}</p>`;
  it.each([
    ['a'.repeat(20000), null],
    ['a'.repeat(20001), '正文 20001 字符，超过微信 2 万字符上限 —— 拆成两篇'],
    // 20,000 three-byte characters are 60,000 bytes: within 1 MiB.
    ['好'.repeat(20000), null],
    // The limit is on the text a reader sees: markup, styles and white space do not count.
    [Array.from({ length: 500 }, () => styled('字'.repeat(10))).join('\n'), null],
    [
      Array.from({ length: 2001 }, () => styled('字 字'.repeat(5))).join('\n'),
      '正文 20010 字符，超过微信 2 万字符上限 —— 拆成两篇',
    ],
    ['<style>p{color:red}</style>' + 'a'.repeat(19990) + '<style>' + 'b'.repeat(100) + '</style>', null],
    // Bytes count the HTML itself.
    [styled('x') + `<p style="${'a'.repeat(1024 * 1024)}">x</p>`, '正文 1024KB，超过微信 1MB 上限 —— 拆成两篇'],
    // An image still to be re-hosted counts at the length of a WeChat address, not of its data.
    [`<p>x<img src="data:image/png;base64,${'A'.repeat(2 * 1024 * 1024)}"></p>`, null],
    ['<p>x</p>' + '<img src="https://example.com/a.png">'.repeat(4200), '正文 1099KB，超过微信 1MB 上限 —— 拆成两篇'],
  ])('size problem of body %#', (html, problem) => {
    expect(sizeProblem(html)).toBe(problem);
  });

  it('counts an article of 5,000 visible characters in the default theme as fitting', () => {
    const text = Array.from({ length: 100 }, (_, i) => `第 ${i} 段：` + '正文字'.repeat(14) + '，**重点**。').join(
      '\n\n',
    );
    const html = prepareHtml(compile(text, CLASSIC).html);
    expect(html.length).toBeGreaterThan(20000);
    expect(sizeProblem(html)).toBeNull();
  });

  it('pushes no more than the preview shows', () => {
    const html =
      '<p onclick="alert(1)">正文</p><script>alert(1)</script><iframe src="javascript:alert(1)"></iframe>' +
      '<meta http-equiv="refresh" content="0;url=https://example.invalid/"><form action="https://example.invalid/">表</form>' +
      '<object data="x"></object><img src="x.png" onerror="alert(1)">';
    expect(prepareHtml(html)).toBe('<p>正文</p>表<img src="x.png">');
  });
});

describe('publishing against the stand-in', () => {
  it('creates a draft: images re-hosted, cover from the first upload, empty fields left out', async () => {
    const html = `<h2 data-line="0">小节</h2><p data-line="2">正文<img src="${pngDataUrl(120, 80, 5)}" alt="图一" style="width:100%"></p>`;
    const result = await publishArticle(h.settings, request({ html, title: ' 我的标题 ' }));
    expect(result).toMatchObject({ updated: false, uploaded: 1, smallestEdge: 120 });
    expect(h.standIn.drafts).toHaveLength(1);
    const [article] = h.standIn.drafts[0].articles;
    expect(Object.keys(article).sort()).toEqual(['content', 'need_open_comment', 'thumb_media_id', 'title']);
    expect(article.title).toBe('我的标题');
    expect(article.thumb_media_id).toBe('mat-2');
    expect(article.need_open_comment).toBe(1);
    expect(article.content).not.toContain('data-line');
    expect(article.content).toContain('https://127.0.0.1:');
    expect(progress).toEqual(['正在获取 access_token…', '正在上传图片 1/1…', '正在推送草稿…']);
    expect(successToast(result)).toBe('已推送到草稿箱（换图 1 张，最小长边 120px）');
  });

  it('sends author, digest and source link trimmed and comments off when asked', async () => {
    const settings = { ...h.settings, author: ' 作者 ', sourceUrl: ' https://example.com/a ', openComment: false };
    const cover = { dataUrl: pngDataUrl(64, 64, 6), name: 'c.png' };
    await publishArticle(settings, request({ digest: ' 摘要 ', cover }));
    expect(h.standIn.drafts[0].articles[0]).toMatchObject({
      author: '作者',
      digest: '摘要',
      content_source_url: 'https://example.com/a',
      need_open_comment: 0,
    });
    expect(progress).toContain('正在上传封面…');
  });

  it('rejects 33 characters even when called directly', async () => {
    await expect(publishArticle(h.settings, request({ title: '题'.repeat(33) }))).rejects.toThrow(
      '标题 33 字，超过微信 32 字上限',
    );
    await expect(
      publishArticle(
        h.settings,
        request({ title: '题'.repeat(32), cover: { dataUrl: pngDataUrl(8, 8), name: 'c.png' } }),
      ),
    ).resolves.toMatchObject({ updated: false });
  });

  it('fails a body of 20,001 visible characters before anything is uploaded', async () => {
    const html = `<p style="color:#333">${'字'.repeat(20001)}</p><p><img src="${pngDataUrl(40, 30, 9)}" alt="图"></p>`;
    await expect(
      publishArticle(h.settings, request({ html, cover: { dataUrl: pngDataUrl(8, 8), name: 'c.png' } })),
    ).rejects.toThrow(/^正文 20001 字符，超过微信 2 万字符上限 —— 拆成两篇$/);
    expect(h.standIn.calls('material')).toEqual([]);
    expect(h.standIn.calls('draft/add')).toEqual([]);
    expect(progress).toEqual([]);
  });

  it('finds the size problem among the local checks, before connecting', () => {
    const html = `<p>${'字'.repeat(20001)}</p>`;
    expect(localChecks({ title: '标题', html, author: '', hasCover: true, hasTarget: false })).toEqual([
      '正文 20001 字符，超过微信 2 万字符上限 —— 拆成两篇',
    ]);
  });

  it('pushes a body without the raw HTML the preview leaves out', async () => {
    const html =
      `<p>正文<img src="${pngDataUrl(40, 30, 8)}" alt="图" onerror="alert(1)"></p>` +
      '<script>alert(1)</script><form action="https://example.invalid/"><p>表</p></form>';
    await publishArticle(h.settings, request({ html }));
    const content = String(h.standIn.drafts[0].articles[0].content);
    expect(content).toMatch(/^<p>正文<img src="https:\/\/127\.0\.0\.1:\d+\/[^"]+" alt="图"><\/p><p>表<\/p>$/);
  });

  it('without any image or chosen cover fails for want of a cover', async () => {
    await expect(publishArticle(h.settings, request({}))).rejects.toThrow(
      '缺少封面：正文里没有图片，请在下面单独选一张',
    );
  });

  it('takes the first image already on WeChat as the cover when nothing else is there', async () => {
    const hosted = 'https://mmbiz.qpic.cn/mmbiz_png/abc/0?wx_fmt=png';
    const html = `<p>x<img src="${hosted}" alt="已在微信"></p>`;
    // Tests never reach the internet: the fetch of that address fails, which shows it was chosen.
    await expect(publishArticle(h.settings, request({ html }))).rejects.toThrow('测试里不联网 ' + hosted);
    expect(progress.at(-1)).toBe('正在上传封面…');
    expect(h.standIn.calls('material')).toEqual([]);
  });

  it('overwrites the target article and keeps its cover', async () => {
    const seeded = h.standIn.seedDraft([{ title: '旧一' }, { title: '旧二', thumb_media_id: 'mat-old' }]);
    const target = { mediaId: seeded.media_id, index: 1, thumbMediaId: 'mat-old', title: '旧二' };
    const result = await publishArticle(h.settings, request({ target, title: '新二' }));
    expect(result).toMatchObject({ mediaId: seeded.media_id, updated: true, uploaded: 0 });
    expect(seeded.articles.map((a) => a.title)).toEqual(['旧一', '新二']);
    expect(seeded.articles[1].thumb_media_id).toBe('mat-old');
    expect(progress.at(-1)).toBe('正在更新草稿…');
    expect(successToast(result)).toBe('已更新草稿（换图 0 张）');
  });

  it('adds the size actually sent to a 45166 refusal', async () => {
    h.standIn.fail('draft/add', { errcode: 45166, errmsg: 'invalid content' });
    const err = (await publishArticle(
      h.settings,
      request({ cover: { dataUrl: pngDataUrl(8, 8), name: 'c.png' } }),
    ).catch((e: unknown) => e)) as WechatError;
    expect(err).toBeInstanceOf(WechatError);
    expect(err.message).toBe(
      '微信返回了一个错误\n[errcode 45166] invalid content\n\n实际发出的正文：9 字符 / 0KB（上限 2 万字符、1MB）',
    );
  });

  it('recovers from 40007 by clearing the upload cache and uploading again', async () => {
    const html = `<p>x<img src="${pngDataUrl(40, 30, 7)}" alt="a"></p>`;
    await publishArticle(h.settings, request({ html }));
    expect(h.standIn.calls('material')).toHaveLength(1);
    // WeChat forgot the material: the cached media id is refused once.
    h.standIn.materials.clear();
    const result = await publishWithRecovery(h.settings, request({ html }));
    expect(progress).toContain('素材已失效，正在重新上传…');
    expect(h.standIn.calls('material')).toHaveLength(2);
    expect(result.uploaded).toBe(1);
    expect(h.standIn.drafts).toHaveLength(2);
    expect(appConfig.get(UPLOADS_KEY)).toContain('mat-');
  });
});

describe('size report', () => {
  const sent = { w: 1000, h: 500, bytes: 200 * 1024 };
  it('cautions when the displayed copy is smaller than what was sent', () => {
    const report = sizeReport({
      sent,
      stored: sent,
      rendered: { w: 640, h: 320, bytes: 60 * 1024 },
      url: 'https://i/0?from=appmsg',
    });
    expect(report).toEqual({
      kind: 'warn',
      text:
        '传出 1000×500 200KB\n原图档 /0：1000×500 200KB\n正文实际用的 /640：640×320 60KB\n\n' +
        '读者看到的是被规格化后的那一档 —— 这是微信对接口上传图的固定行为，改不了。\n\n正文引用的地址：\nhttps://i/0?from=appmsg',
    });
  });

  it('is a success when every copy keeps the size', () => {
    expect(sizeReport({ sent, stored: sent, rendered: null, url: 'u' })?.kind).toBe('ok');
    expect(sizeReport(null)).toBeNull();
  });
});
