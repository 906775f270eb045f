// Fetching an article: WeChat article pages directly (converted by our own
// converter), every other page through the reader service.
import type { HttpFetcher } from '../platform/http';
import { describeNetFailure } from '../common/netError';
import { htmlToMarkdown } from './htmlToMarkdown';

export interface FetchedArticle {
  title: string;
  markdown: string;
  url: string;
  byline: string;
  /** ISO-8601 date-time, or "". */
  publishedTime: string;
}

export const BROWSER_USER_AGENT =
  'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36';
export const READER_TIMEOUT_MS = 90_000;
/** The reader service's web site, named where a paid key ran out. */
export const READER_SITE = 'jina.ai';

export const CANCELLED = '已取消';
export const WECHAT_VERIFY = '微信要求验证后才让访问这篇文章。在浏览器里打开一次通过验证，过一会儿再试。';
export const WECHAT_DELETED = '这篇文章已经被发布者删除了。';
export const WECHAT_NO_BODY = '这个链接里没有文章正文 —— 确认一下是不是文章页的地址。';
export const READER_EMPTY = '抓回来是空的 —— 这个页面多半要登录才看得到正文。';
export const READER_TIMED_OUT = '抓取超时了，这个页面可能加载太慢。';

export interface FetchDeps {
  fetcher: HttpFetcher;
  readerUrl: string;
  wechatArticleHost: string;
  /** The reader key, trimmed; "" for none. */
  readerKey: string;
  signal?: AbortSignal;
  /** Overall reader time-out; tests shorten it. */
  readerTimeoutMs?: number;
}

const decoder = new TextDecoder('utf-8');

function errorMessage(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

function hostOf(address: string): string {
  try {
    return new URL(address).hostname;
  } catch {
    return address;
  }
}

function collapse(text: string | null | undefined): string {
  return (text ?? '').replace(/[\s\u00a0]+/g, ' ').trim();
}

// ---- WeChat article pages ---------------------------------------------------------------

const PUBLISHED_RE = /(?:\bvar\s+)?\b(?:oriCreateTime|create_time)\s*=\s*(["'])(\d{10})\1/;

/** Unix seconds from the page's script, as an ISO-8601 date-time in UTC, or "". */
export function publishedTimeOf(pageText: string): string {
  const match = PUBLISHED_RE.exec(pageText);
  return match ? new Date(Number(match[2]) * 1000).toISOString() : '';
}

/**
 * The article in a WeChat article page. The document comes from DOMParser and
 * is never attached to the page, so nothing in it runs or loads.
 */
export function parseWechatPage(
  pageText: string,
  address: string,
  parser: DOMParser = new DOMParser(),
): FetchedArticle {
  const doc = parser.parseFromString(pageText, 'text/html');
  const body = doc.getElementById('js_content');
  if (!body) {
    if (pageText.includes('环境异常')) throw new Error(WECHAT_VERIFY);
    if (pageText.includes('该内容已被发布者删除') || pageText.includes('内容无法查看')) throw new Error(WECHAT_DELETED);
    throw new Error(WECHAT_NO_BODY);
  }
  const byline = ['js_author_name', 'js_name']
    .map((id) => collapse(doc.getElementById(id)?.textContent))
    .filter((t) => t !== '')
    .join(' · ');
  return {
    title: collapse(doc.getElementById('activity-name')?.textContent),
    markdown: htmlToMarkdown(body, address),
    url: address,
    byline,
    publishedTime: publishedTimeOf(pageText),
  };
}

async function fetchWechat(address: string, deps: FetchDeps): Promise<FetchedArticle> {
  let res;
  try {
    res = await deps.fetcher(address, {
      method: 'GET',
      headers: { 'User-Agent': BROWSER_USER_AGENT, 'Accept-Language': 'zh-CN,zh;q=0.9' },
      signal: deps.signal,
    });
  } catch (err) {
    if (deps.signal?.aborted) throw new Error(CANCELLED, { cause: err });
    throw new Error('打不开这篇文章：' + errorMessage(err), { cause: err });
  }
  if (res.status < 200 || res.status > 299) throw new Error('打不开这篇文章（HTTP ' + res.status + '）。');
  return parseWechatPage(decoder.decode(res.bytes), address);
}

// ---- reader service ---------------------------------------------------------------------

/** The message for a reader answer outside 200–299. */
export function readerStatusMessage(status: number, hasKey: boolean): string {
  if (status === 401) return 'Jina 的 key 不对，去设置里改一下，或者干脆清空 —— 不填 key 也能用。';
  if (status === 402) return 'Jina 这个 key 的额度用完了。清空 key 就回到免费额度，或者去 ' + READER_SITE + ' 充值。';
  if (status === 429) {
    return hasKey
      ? '请求太频繁了，等一会儿再试。'
      : '请求太频繁了（不填 key 是每分钟 20 次）。等一分钟再试，或者去设置里填一个免费 key。';
  }
  if (status === 451) return '这个页面拒绝被抓取。';
  if (status === 400 || status === 422) return '这个地址抓不出正文 —— 多半是登录墙、付费墙，或者压根不是文章页。';
  if (status >= 500) return 'Jina 那边出错了（HTTP ' + status + '），稍后再试。';
  return '抓取失败（HTTP ' + status + '）。';
}

/** The message for the target site's own status carried in a reader answer. */
export function targetStatusMessage(status: number): string {
  if (status === 404 || status === 410) return '这个链接打不开了（对方返回 404）。检查一下地址对不对。';
  if (status === 401 || status === 403) return '这个页面要登录才看得到，抓不到正文。';
  if (status === 429) return '对方站点觉得访问太频繁，拒绝了这次抓取。等一会儿再试。';
  if (status >= 500) return '对方站点这会儿有问题（HTTP ' + status + '），稍后再试。';
  return '对方站点返回了 HTTP ' + status + '，没有正文可抓。';
}

/** Reader Markdown without its image alt prefixes, anchor lines and rules; trimmed. */
export function cleanReaderMarkdown(markdown: string): string {
  return markdown
    .replace(/!\[Image \d+(?::[ \t]*)?/g, '![')
    .replace(/\[(!\[[^\]\n]*\]\([^)\n]*\))\]\([^)\n]*\)/g, '$1')
    .replace(/^[ \t]*\[(?:|#|¶|§)\]\([^)\n]*\)[ \t]*(?:\n|$)/gm, '')
    .replace(/^={3,}[ \t]*(?:\n|$)/gm, '')
    .replace(/[ \t]+$/gm, '')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

/** `markdown` without a first heading line (level 1 or 2) that repeats the title. */
export function removeDuplicateTitle(markdown: string, title: string): string {
  const wanted = title.trim();
  if (wanted === '') return markdown;
  const match = /^(#{1,2})[ \t]+([^\n]*)(?:\n+|$)/.exec(markdown);
  if (!match) return markdown;
  const text = match[2].replace(/[ \t]+#+[ \t]*$/, '').trim();
  return text === wanted ? markdown.slice(match[0].length) : markdown;
}

const HEADER_LINE = /^([A-Z][A-Za-z ]*):[ \t]?(.*)$/;

/** The reader's plain-text answer: header fields, then the content. */
export function parseReaderText(text: string): { fields: Record<string, string>; content: string } {
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  const fields: Record<string, string> = {};
  let start = lines.length;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (line.trim() === 'Markdown Content:') {
      start = i + 1;
      break;
    }
    const match = HEADER_LINE.exec(line);
    if (match) {
      fields[match[1].trim()] = match[2].trim();
      continue;
    }
    if (line.trim() === '') continue;
    start = i;
    break;
  }
  return { fields, content: lines.slice(start).join('\n') };
}

function str(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The article in a reader answer body (JSON or the plain-text format). */
export function parseReaderAnswer(bodyText: string, address: string): FetchedArticle {
  let json: unknown;
  try {
    json = JSON.parse(bodyText);
  } catch {
    json = undefined;
  }
  let article: FetchedArticle;
  if (json !== null && typeof json === 'object' && !Array.isArray(json)) {
    const outer = json as Record<string, unknown>;
    const data = (outer.data !== null && typeof outer.data === 'object' ? outer.data : outer) as Record<
      string,
      unknown
    >;
    const status = data.httpStatus;
    if (typeof status === 'number' && status >= 400) throw new Error(targetStatusMessage(status));
    const title = str(data.title).trim();
    const content = (str(data.content) || str(data.text)).trim();
    article = {
      title,
      markdown: removeDuplicateTitle(cleanReaderMarkdown(content), title),
      url: str(data.url) || address,
      byline: str(data.byline) || str(data.author),
      publishedTime: str(data.publishedTime),
    };
  } else {
    const { fields, content } = parseReaderText(bodyText);
    const title = (fields['Title'] ?? '').trim();
    article = {
      title,
      markdown: removeDuplicateTitle(cleanReaderMarkdown(content), title),
      url: fields['URL Source'] || address,
      byline: fields['Author'] ?? '',
      publishedTime: fields['Published Time'] ?? '',
    };
  }
  if (article.markdown.trim() === '') throw new Error(READER_EMPTY);
  return article;
}

async function fetchViaReader(address: string, deps: FetchDeps): Promise<FetchedArticle> {
  const headers: Record<string, string> = {
    Accept: 'application/json',
    'Content-Type': 'application/x-www-form-urlencoded',
    'X-Retain-Images': 'all',
    'X-Base': 'final',
    'X-Timeout': '30',
  };
  if (deps.readerKey) headers.Authorization = 'Bearer ' + deps.readerKey;
  const limit = deps.readerTimeoutMs ?? READER_TIMEOUT_MS;
  const own = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    own.abort();
  }, limit);
  const onAbort = () => own.abort();
  deps.signal?.addEventListener('abort', onAbort, { once: true });
  let res;
  try {
    if (deps.signal?.aborted) throw new Error(CANCELLED);
    res = await deps.fetcher(deps.readerUrl, {
      method: 'POST',
      headers,
      body: 'url=' + encodeURIComponent(address),
      // The host gives up a little later than our own timer, which names the time-out.
      timeoutMs: limit + 5000,
      signal: own.signal,
    });
  } catch (err) {
    if (deps.signal?.aborted) throw new Error(CANCELLED, { cause: err });
    if (timedOut) throw new Error(READER_TIMED_OUT, { cause: err });
    throw new Error(describeNetFailure('连不上 ' + hostOf(deps.readerUrl), errorMessage(err)), { cause: err });
  } finally {
    clearTimeout(timer);
    deps.signal?.removeEventListener('abort', onAbort);
  }
  if (res.status < 200 || res.status > 299) throw new Error(readerStatusMessage(res.status, deps.readerKey !== ''));
  return parseReaderAnswer(decoder.decode(res.bytes), address);
}

/** WeChat article pages are fetched directly, every other page through the reader. */
export function fetchArticle(address: string, deps: FetchDeps): Promise<FetchedArticle> {
  const host = hostOf(address).toLowerCase();
  return host === deps.wechatArticleHost.toLowerCase() ? fetchWechat(address, deps) : fetchViaReader(address, deps);
}
