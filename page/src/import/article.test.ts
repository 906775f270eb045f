// @vitest-environment jsdom
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  cleanReaderMarkdown,
  fetchArticle,
  parseReaderAnswer,
  parseWechatPage,
  publishedTimeOf,
  READER_EMPTY,
  READER_TIMED_OUT,
  readerStatusMessage,
  removeDuplicateTitle,
  type FetchDeps,
  WECHAT_DELETED,
  WECHAT_NO_BODY,
  WECHAT_VERIFY,
} from './article';
import { nodeFetcher } from './testing/nodeFetcher';
import { ARTICLE_TITLE, PUBLISHED_SECONDS, READER_KEY, startStandIn, type StandIn } from './testing/standIn';

let stand: StandIn;

beforeAll(async () => {
  stand = await startStandIn();
});

afterAll(async () => {
  await stand.close();
});

function deps(patch: Partial<FetchDeps> = {}): FetchDeps {
  return {
    fetcher: nodeFetcher,
    readerUrl: stand.readerUrl,
    wechatArticleHost: '127.0.0.1',
    readerKey: '',
    ...patch,
  };
}

function lastRequest(path: string) {
  return [...stand.requests].reverse().find((r) => r.path === path)!;
}

describe('WeChat article pages', () => {
  it('reads title, byline, published time and the converted body', async () => {
    const address = stand.base + '/s/article';
    const article = await fetchArticle(address, deps());
    expect(article.title).toBe(ARTICLE_TITLE);
    expect(article.byline).toBe('小 明 · 示例公众号');
    expect(article.publishedTime).toBe(new Date(PUBLISHED_SECONDS * 1000).toISOString());
    expect(article.url).toBe(address);
    const md = article.markdown;
    expect(md.startsWith('## 第一节 开始')).toBe(true);
    expect(md).toContain('**粗体**跟着*斜体*，还有 `a_b` 和一个 [相对链接](' + stand.base + '/s/other)。');
    expect(md).toContain('\\*星号\\*、\\[方括号\\]、under\\_score');
    expect(md).toContain('- 一级甲\n  - 二级一\n  - 二级二\n- 一级乙');
    expect(md).toContain('1. 第一步\n2. 第二步\n   续行');
    expect(md).toContain('> 引用第一行\n>\n> 引用第二行');
    expect(md).toContain('```\nfunction f() {\n    return 1;\n}\n```');
    expect(md).toContain('| 名称 | 数量 |\n| --- | --- |\n| 苹果 | 3 |');
    expect(md).toContain(`![红图](${stand.base}/img/a.png)`);
    expect(md).toContain(`![蓝图](${stand.base}/img/slow.png)`);
    expect(md).not.toContain('隐藏');
    expect(md).not.toContain('不该出现');
    expect(md.endsWith('### 结尾\n\n最后一段。')).toBe(true);
  });

  it('sends the browser headers', async () => {
    await fetchArticle(stand.base + '/s/article', deps());
    const seen = lastRequest('/s/article');
    expect(seen.method).toBe('GET');
    expect(seen.headers['user-agent']).toBe(
      'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36',
    );
    expect(seen.headers['accept-language']).toBe('zh-CN,zh;q=0.9');
  });

  it.each([
    ['/s/verify', WECHAT_VERIFY],
    ['/s/deleted', WECHAT_DELETED],
    ['/s/nobody', WECHAT_NO_BODY],
    ['/s/gone', '打不开这篇文章（HTTP 404）。'],
  ])('%s fails with %j', async (path, message) => {
    await expect(fetchArticle(stand.base + path, deps())).rejects.toThrow(message);
  });

  it('names the reason when the page cannot be reached', async () => {
    const closed = 'http://127.0.0.1:1/s/x';
    await expect(fetchArticle(closed, deps())).rejects.toThrow(/^打不开这篇文章：.+/);
  });

  it('matches the host exactly, whatever the case', async () => {
    const article = await fetchArticle(stand.base + '/s/article', deps({ wechatArticleHost: '127.0.0.1' }));
    expect(article.title).toBe(ARTICLE_TITLE);
    // Another host goes to the reader, which answers its own article.
    const other = await fetchArticle('https://example.com/article', deps({ wechatArticleHost: 'MP.example.com' }));
    expect(other.title).toBe('普通网页标题');
  });

  it.each([
    ['var oriCreateTime = "1700000000";', '2023-11-14T22:13:20.000Z'],
    ["create_time='1600000000'", '2020-09-13T12:26:40.000Z'],
    ['var create_time = "170000000";', ''],
    ['oriCreateTime = 1700000000;', ''],
    ['nothing here', ''],
  ])('published time of %j is %j', (text, expected) => {
    expect(publishedTimeOf(text)).toBe(expected);
  });

  it('leaves the title and byline empty when the page has none', () => {
    const article = parseWechatPage('<div id="js_content"><p>x</p></div>', 'https://mp.example.com/s/1');
    expect(article).toEqual({
      title: '',
      markdown: 'x',
      url: 'https://mp.example.com/s/1',
      byline: '',
      publishedTime: '',
    });
  });
});

describe('reader service', () => {
  it('posts the address with the reader headers and no key', async () => {
    const article = await fetchArticle('https://example.com/article?a=1&b=2', deps());
    const seen = lastRequest('/reader/');
    expect(seen.method).toBe('POST');
    expect(seen.body).toBe('url=' + encodeURIComponent('https://example.com/article?a=1&b=2'));
    expect(seen.headers).toMatchObject({
      accept: 'application/json',
      'content-type': 'application/x-www-form-urlencoded',
      'x-retain-images': 'all',
      'x-base': 'final',
      'x-timeout': '30',
    });
    expect(seen.headers.authorization).toBeUndefined();
    expect(article.title).toBe('普通网页标题');
    expect(article.byline).toBe('作者甲');
    expect(article.publishedTime).toBe('2024-01-02T03:04:05Z');
    expect(article.url).toBe('https://example.com/article?a=1&b=2');
    expect(article.markdown).toBe(
      `第一段文字。\n\n![红色](${stand.base}/img/a.png)\n\n![](${stand.base}/img/slow.png)\n\n最后一段。`,
    );
  });

  it('sends the key as a bearer token', async () => {
    await fetchArticle('https://example.com/plain', deps({ readerKey: READER_KEY }));
    expect(lastRequest('/reader/').headers.authorization).toBe('Bearer ' + READER_KEY);
  });

  it('reports a wrong key', async () => {
    await expect(fetchArticle('https://example.com/plain', deps({ readerKey: 'wrong' }))).rejects.toThrow(
      readerStatusMessage(401, true),
    );
  });

  it.each([
    [401, false, 'Jina 的 key 不对，去设置里改一下，或者干脆清空 —— 不填 key 也能用。'],
    [402, true, 'Jina 这个 key 的额度用完了。清空 key 就回到免费额度，或者去 jina.ai 充值。'],
    [429, true, '请求太频繁了，等一会儿再试。'],
    [429, false, '请求太频繁了（不填 key 是每分钟 20 次）。等一分钟再试，或者去设置里填一个免费 key。'],
    [451, false, '这个页面拒绝被抓取。'],
    [400, false, '这个地址抓不出正文 —— 多半是登录墙、付费墙，或者压根不是文章页。'],
    [422, false, '这个地址抓不出正文 —— 多半是登录墙、付费墙，或者压根不是文章页。'],
    [500, false, 'Jina 那边出错了（HTTP 500），稍后再试。'],
    [503, false, 'Jina 那边出错了（HTTP 503），稍后再试。'],
    [404, false, '抓取失败（HTTP 404）。'],
    [302, false, '抓取失败（HTTP 302）。'],
  ])('status %i (key %s) fails with %j', async (status, withKey, message) => {
    const run = fetchArticle(`https://example.com/status/${status}`, deps({ readerKey: withKey ? READER_KEY : '' }));
    await expect(run).rejects.toThrow(message);
  });

  it.each([
    [404, '这个链接打不开了（对方返回 404）。检查一下地址对不对。'],
    [410, '这个链接打不开了（对方返回 404）。检查一下地址对不对。'],
    [401, '这个页面要登录才看得到，抓不到正文。'],
    [403, '这个页面要登录才看得到，抓不到正文。'],
    [429, '对方站点觉得访问太频繁，拒绝了这次抓取。等一会儿再试。'],
    [502, '对方站点这会儿有问题（HTTP 502），稍后再试。'],
    [418, '对方站点返回了 HTTP 418，没有正文可抓。'],
  ])('the target site status %i inside a reader answer fails with %j', async (status, message) => {
    await expect(fetchArticle(`https://example.com/target/${status}`, deps())).rejects.toThrow(message);
  });

  it('reads the plain-text format', async () => {
    const article = await fetchArticle('https://example.com/text', deps());
    expect(article).toEqual({
      title: '纯文本格式',
      markdown: '正文一段。',
      url: 'https://example.org/text-final',
      byline: '作者乙',
      publishedTime: '2024-03-05T08:00:00Z',
    });
  });

  it('fails on a blank answer', async () => {
    await expect(fetchArticle('https://example.com/empty', deps())).rejects.toThrow(READER_EMPTY);
  });

  it('names the time-out when the reader takes too long', async () => {
    await expect(fetchArticle('https://example.com/slow', deps({ readerTimeoutMs: 200 }))).rejects.toThrow(
      READER_TIMED_OUT,
    );
  });

  it('answers 已取消 when the caller aborts', async () => {
    const controller = new AbortController();
    const run = fetchArticle('https://example.com/slow', deps({ signal: controller.signal }));
    setTimeout(() => controller.abort(), 50);
    await expect(run).rejects.toThrow('已取消');
  });

  it('answers 已取消 for an abort before the start', async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(fetchArticle('https://example.com/article', deps({ signal: controller.signal }))).rejects.toThrow(
      '已取消',
    );
  });

  it('names the reader host when it cannot be reached', async () => {
    const run = fetchArticle('https://example.com/article', deps({ readerUrl: 'http://127.0.0.1:1/' }));
    await expect(run).rejects.toThrow(/^连不上 127\.0\.0\.1：.+/);
  });
});

describe('reader answers', () => {
  it('takes the whole object when there is no data member, and "text" when there is no content', () => {
    const article = parseReaderAnswer(JSON.stringify({ title: 'T', text: ' body ' }), 'https://a.example/');
    expect(article).toEqual({ title: 'T', markdown: 'body', url: 'https://a.example/', byline: '', publishedTime: '' });
  });

  it('fails for an answer whose content is blank instead of reading the JSON as text', () => {
    expect(() => parseReaderAnswer('{"data":{"title":"x","content":""}}', 'https://a.example/')).toThrow(READER_EMPTY);
  });

  it('starts the content at the first line that is not a header field', () => {
    const article = parseReaderAnswer('Title: T\n\nthe text: with a colon\nmore', 'https://a.example/');
    expect(article.title).toBe('T');
    expect(article.markdown).toBe('the text: with a colon\nmore');
  });

  it.each([
    ['![Image 12: cat](u)', '![cat](u)'],
    ['![Image 3](u)', '![](u)'],
    ['![Image 3:   x](u)', '![x](u)'],
    ['[![a](i.png)](https://x.example/)', '![a](i.png)'],
    ['text\n[](#a)\n## h\n[#](#h)\n[¶](#p)\n[§](#s)\nend', 'text\n## h\nend'],
    ['a\n===\n====\nb', 'a\nb'],
    ['a  \t\nb', 'a\nb'],
    ['a\n\n\n\nb', 'a\n\nb'],
    ['\n\n  a  \n\n', 'a'],
  ])('cleaning %j gives %j', (input, expected) => {
    expect(cleanReaderMarkdown(input)).toBe(expected);
  });

  it.each([
    ['# Title\n\nbody', 'Title', 'body'],
    ['## Title \n\n\nbody', ' Title ', 'body'],
    ['### Title\n\nbody', 'Title', '### Title\n\nbody'],
    ['# Other\n\nbody', 'Title', '# Other\n\nbody'],
    ['# Title\n\nbody', '', '# Title\n\nbody'],
  ])('removing the duplicate title from %j (title %j) gives %j', (md, title, expected) => {
    expect(removeDuplicateTitle(md, title)).toBe(expected);
  });
});
