// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { startHarness, stopHarness, type Harness } from '../testing/wechatHarness';
import { listDrafts, normalizeArticle } from './client';
import { draftFrameDocument, sanitizeDraftHtml } from '../publish/draftView';
import { flattenDrafts, formatUpdateTime, hasNextPage, pageIndicator, rowMeta, rowTitle, PAGE_SIZE } from './draftRows';

describe('paging', () => {
  it.each([
    [0, 25, '1 / 3', true],
    [10, 25, '2 / 3', true],
    [20, 25, '3 / 3', false],
    [0, 0, '1 / 1', false],
    [0, 10, '1 / 1', false],
    [0, 11, '1 / 2', true],
  ])('offset %i of %i drafts reads %s, next page %s', (offset, total, text, next) => {
    const { page, pages } = pageIndicator(offset, total);
    expect(page + ' / ' + pages).toBe(text);
    expect(hasNextPage(offset, total)).toBe(next);
  });
});

describe('rows', () => {
  const a = (title: string, extra: Record<string, unknown> = {}) => normalizeArticle({ title, ...extra });
  it('expands drafts into articles in API order and numbers collections', () => {
    const rows = flattenDrafts([
      { media_id: 'd2', update_time: 0, articles: [a('甲', { author: '某人' })] },
      { media_id: 'd1', update_time: 0, articles: [a('一'), a(''), a('三')] },
      { media_id: 'd0', update_time: 0, articles: [] },
    ]);
    expect(rows.map((r) => [r.mediaId, r.index, r.count, rowTitle(r), rowMeta(r)])).toEqual([
      ['d2', 0, 1, '甲', '某人'],
      ['d1', 0, 3, '1. 一', '合集 3 篇'],
      ['d1', 1, 3, '2. （无标题）', '合集 3 篇'],
      ['d1', 2, 3, '3. 三', '合集 3 篇'],
    ]);
  });

  it('formats update times as local minutes', () => {
    const t = new Date(2026, 0, 5, 7, 9).getTime() / 1000;
    expect(formatUpdateTime(t)).toBe('2026-01-05 07:09');
    expect(formatUpdateTime(0)).toBe('');
    expect(formatUpdateTime(undefined)).toBe('');
  });

  it('turns http covers into https', () => {
    expect(a('x', { thumb_url: 'http://mmbiz.qpic.cn/c/0' }).thumb_url).toBe('https://mmbiz.qpic.cn/c/0');
  });
});

describe('draft box against the stand-in', () => {
  let h: Harness;
  beforeEach(async () => {
    h = await startHarness();
  });
  afterEach(async () => {
    await stopHarness(h);
  });

  it('pages through 25 drafts ten at a time, newest first', async () => {
    for (let i = 1; i <= 25; i++) h.standIn.seedDraft([{ title: '第' + i + '篇' }]);
    const seen: string[] = [];
    for (let offset = 0; offset < 25; offset += PAGE_SIZE) {
      const page = await listDrafts(h.settings, offset, PAGE_SIZE);
      expect(page.total).toBe(25);
      seen.push(...flattenDrafts(page.items).map((r) => r.article.title));
    }
    expect(seen).toHaveLength(25);
    expect(seen[0]).toBe('第25篇');
    expect(seen[24]).toBe('第1篇');
    expect(h.standIn.calls('draft/batchget').map((c) => c.json?.offset)).toEqual([0, 10, 20]);
  });
});

describe('draft body view', () => {
  it.each([
    ['<p>ok<script>parent.__pellBridge.invoke("x")</script></p>', '<p>ok</p>'],
    // Pictures come through the host's capped fetch, without a Referer.
    [
      '<img src="https://i.example/a.png" onerror="alert(1)">',
      '<img src="pell-img://remote/?u=https%3A%2F%2Fi.example%2Fa.png&amp;r=0">',
    ],
    ['<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
    ['<iframe src="https://evil.example"></iframe><p>t</p>', '<p>t</p>'],
    ['<link rel="stylesheet" href="https://x/s.css"><style>@import "https://x"</style><p>s</p>', '<p>s</p>'],
    ['<video src="https://x/v.mp4"></video><form action="https://x"><input></form>', ''],
    ['<p style="color:red" data-x="1">styled</p>', '<p style="color:red">styled</p>'],
    ['<img src="data:image/png;base64,AA" srcset="https://x/a.png 2x">', '<img src="data:image/png;base64,AA">'],
  ])('%s becomes %s', (input, output) => {
    expect(sanitizeDraftHtml(input)).toBe(output);
  });

  it('wraps the body in the reading document', () => {
    const doc = draftFrameDocument('<p>正文</p>');
    expect(doc.startsWith('<!doctype html><meta charset="utf-8"><style>body{margin:0;padding:16px;')).toBe(true);
    expect(doc.endsWith('img{max-width:100%;height:auto}</style><p>正文</p>')).toBe(true);
  });
});
