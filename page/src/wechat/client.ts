// The WeChat client: tokens, uploads, drafts, connection test, egress IP.
import type { WechatAccount } from '../frame/account';
import { parseHtml } from '../render/dom';
import { WECHAT_IMAGE_HOSTS } from '../common/imageHosts';
import { callWechat, type Answer } from './api';
import { clearTokenCache, lookupUpload, readToken, storeUpload, uploadDigest, writeToken } from './caches';
import { deps, type ImageSize } from './deps';
import { isWechatError, messageOf } from './errors';

export const UPLOAD_LIMIT = 10 * 1024 * 1024;

export interface WechatArticle {
  title: string;
  author: string;
  digest: string;
  content: string;
  content_source_url: string;
  thumb_media_id: string;
  thumb_url: string;
  url: string;
  need_open_comment: number;
}

export interface DraftItem {
  media_id: string;
  update_time: number;
  articles: WechatArticle[];
}

/** The article record sent to the draft API. */
export interface OutgoingArticle {
  title: string;
  author?: string;
  digest?: string;
  content: string;
  content_source_url?: string;
  thumb_media_id: string;
  need_open_comment: number;
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');

export function normalizeArticle(raw: unknown): WechatArticle {
  const o = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  return {
    title: str(o.title),
    author: str(o.author),
    digest: str(o.digest),
    content: str(o.content),
    content_source_url: str(o.content_source_url),
    thumb_media_id: str(o.thumb_media_id),
    thumb_url: str(o.thumb_url).replace(/^http:\/\//i, 'https://'),
    url: str(o.url),
    need_open_comment: typeof o.need_open_comment === 'number' ? o.need_open_comment : 0,
  };
}

/** An uploaded image's address as article bodies must use it: https, with from=appmsg. */
export function normalizeImageUrl(url: string): string {
  let out = url.replace(/^http:\/\//i, 'https://');
  if (!/[?&]from=appmsg\b/i.test(out)) out += (out.includes('?') ? '&' : '?') + 'from=appmsg';
  return out;
}

/** A file name from an image's alternative text. */
export function altName(alt: string, position: number, fallback?: string): string {
  const cleaned = alt
    .replace(/[\\/:*?"<>|]/g, '')
    .trim()
    .slice(0, 40);
  return cleaned || (fallback ?? 'image-' + position);
}

/** An http(s) address on one of WeChat's image hosts. */
export function isWechatHosted(src: string): boolean {
  let url: URL;
  try {
    url = new URL(src);
  } catch {
    return false;
  }
  return (
    (url.protocol === 'http:' || url.protocol === 'https:') && WECHAT_IMAGE_HOSTS.includes(url.hostname.toLowerCase())
  );
}

const kb = (bytes: number) => Math.round(bytes / 1024);
const dims = (s: ImageSize) => s.w + '×' + s.h;

// ---- token -----------------------------------------------------------------

export async function getAccessToken(settings: WechatAccount, signal?: AbortSignal): Promise<string> {
  const appid = String(settings.appid ?? '').trim();
  const cached = readToken();
  if (cached && cached.appid === settings.appid && cached.expiresAt > deps.now()) return cached.token;
  const answer = await callWechat(settings, 'token', { appid, secret: String(settings.secret ?? '').trim() }, signal);
  const token = str(answer.access_token);
  if (!token) throw new Error('没拿到 access_token');
  const expiresIn = typeof answer.expires_in === 'number' ? answer.expires_in : 7200;
  writeToken({ appid, token, expiresAt: deps.now() + Math.max(60, expiresIn - 300) * 1000 });
  return token;
}

export interface ConnectionCheck {
  canPublish: boolean;
  message: string;
}

export async function checkConnection(settings: WechatAccount, signal?: AbortSignal): Promise<ConnectionCheck> {
  clearTokenCache();
  const token = await getAccessToken(settings, signal);
  try {
    const answer = await callWechat(settings, 'probe', { token }, signal);
    const total = typeof answer.total_count === 'number' ? answer.total_count : 0;
    return { canPublish: true, message: '连接正常，草稿箱接口可用（草稿箱现有 ' + total + ' 篇）' };
  } catch (err) {
    if (isWechatError(err, 48001)) {
      return { canPublish: false, message: '凭据没问题，但草稿箱接口调不了。微信原话：\n' + err.raw };
    }
    throw err;
  }
}

export async function lookupEgressIp(
  settings: WechatAccount,
  signal?: AbortSignal,
): Promise<{ ip: string; stable: boolean }> {
  const answer = await callWechat(settings, 'whoami', {}, signal);
  return { ip: str(answer.ip), stable: answer.stable === true };
}

// ---- uploads ---------------------------------------------------------------

export interface BodyUpload {
  url: string;
  mediaId: string;
  measured: ImageSize | null;
}

export async function uploadBodyImage(
  settings: WechatAccount,
  token: string,
  source: string,
  name: string,
): Promise<BodyUpload> {
  const key = await uploadDigest(source);
  const hit = lookupUpload(key);
  if (hit && hit.url) return { url: normalizeImageUrl(hit.url), mediaId: hit.mediaId, measured: null };
  let measured: ImageSize | null = null;
  let params: Record<string, unknown>;
  if (source.startsWith('data:')) {
    const fitted = await deps.fit(source, UPLOAD_LIMIT);
    measured = await deps.measure(fitted);
    deps.log(
      '[正文图] ' +
        name +
        ' → ' +
        dims(measured) +
        '，' +
        kb(measured.bytes) +
        'KB' +
        (fitted === source ? '，原样未重编码' : ''),
    );
    params = { token, dataUrl: fitted, name };
  } else {
    params = { token, url: source, name };
  }
  const answer = await callWechat(settings, 'material', params);
  const raw = str(answer.url);
  if (!raw) throw new Error('上传成功但没返回图片地址');
  const url = normalizeImageUrl(raw);
  const mediaId = str(answer.media_id);
  storeUpload(key, { url, mediaId });
  return { url, mediaId, measured };
}

export interface RoundTrip {
  sent: ImageSize;
  stored: ImageSize;
  rendered: ImageSize | null;
  url: string;
}

export interface BodyUploads {
  html: string;
  uploaded: number;
  smallestEdge: number | null;
  firstMediaId: string | null;
  roundTrip: RoundTrip | null;
}

async function measureAddress(url: string): Promise<ImageSize | null> {
  try {
    const dataUrl = await deps.fetchImage(url);
    if (!dataUrl) return null;
    const size = await deps.measure(dataUrl);
    const comma = dataUrl.indexOf(',');
    return { w: size.w, h: size.h, bytes: Math.floor(((dataUrl.length - comma - 1) * 3) / 4) };
  } catch {
    return null;
  }
}

/** The same stored image at the width article bodies display. */
export function renderedVariant(url: string): string {
  return url.replace(/\/0(?=\?|$)/, '/640');
}

async function checkRoundTrip(sent: ImageSize, url: string): Promise<RoundTrip | null> {
  const stored = await measureAddress(url);
  if (!stored) return null;
  const variant = renderedVariant(url);
  const rendered = variant !== url ? await measureAddress(variant) : null;
  let line =
    '[核对] 传出 ' + dims(sent) + ' ' + kb(sent.bytes) + 'KB → /0 存 ' + dims(stored) + ' ' + kb(stored.bytes) + 'KB';
  if (rendered) line += ' → 正文用的 /640 出 ' + dims(rendered) + ' ' + kb(rendered.bytes) + 'KB';
  deps.log(line);
  return { sent, stored, rendered, url };
}

export async function uploadBodyImages(
  settings: WechatAccount,
  token: string,
  html: string,
  onProgress?: (done: number, total: number) => void,
): Promise<BodyUploads> {
  const doc = parseHtml(html);
  const all = Array.from(doc.body.querySelectorAll('img'));
  const list = all
    .map((el, i) => ({ el, src: el.getAttribute('src') ?? '', name: altName(el.getAttribute('alt') ?? '', i + 1) }))
    .filter((x) => x.src !== '' && !isWechatHosted(x.src));
  if (list.length === 0) return { html, uploaded: 0, smallestEdge: null, firstMediaId: null, roundTrip: null };

  const done = new Map<string, string>();
  let firstMediaId: string | null = null;
  let smallestEdge: number | null = null;
  let roundTrip: RoundTrip | null = null;
  let count = 0;
  for (const item of list) {
    let url = done.get(item.src);
    if (url === undefined) {
      let up: BodyUpload;
      try {
        up = await uploadBodyImage(settings, token, item.src, item.name);
      } catch (err) {
        if (isWechatError(err)) throw err;
        throw new Error('图片「' + item.name + '」上传失败：' + (messageOf(err) || '未知原因'), { cause: err });
      }
      url = up.url;
      done.set(item.src, url);
      if (!firstMediaId && up.mediaId) firstMediaId = up.mediaId;
      if (up.measured) {
        if (!roundTrip) roundTrip = await checkRoundTrip(up.measured, up.url);
        const edge = Math.max(up.measured.w, up.measured.h);
        smallestEdge = smallestEdge === null ? edge : Math.min(smallestEdge, edge);
      }
    }
    item.el.setAttribute('src', url);
    count++;
    onProgress?.(count, list.length);
  }
  return { html: doc.body.innerHTML, uploaded: done.size, smallestEdge, firstMediaId, roundTrip };
}

export async function uploadCover(
  settings: WechatAccount,
  token: string,
  source: string,
  name: string,
): Promise<string> {
  const key = 'cover:' + (await uploadDigest(source));
  const hit = lookupUpload(key);
  if (hit && hit.mediaId) return hit.mediaId;
  const params: Record<string, unknown> = source.startsWith('data:')
    ? { token, dataUrl: await deps.fit(source, UPLOAD_LIMIT), name }
    : { token, url: source, name };
  const answer = await callWechat(settings, 'material', params);
  const mediaId = str(answer.media_id);
  if (!mediaId) throw new Error('封面上传成功但没返回 media_id');
  storeUpload(key, { url: str(answer.url), mediaId });
  return mediaId;
}

// ---- drafts ----------------------------------------------------------------

export async function addDraft(settings: WechatAccount, token: string, article: OutgoingArticle): Promise<string> {
  const answer = await callWechat(settings, 'draft', { token, articles: [article] });
  return str(answer.media_id);
}

export async function updateDraft(
  settings: WechatAccount,
  token: string,
  mediaId: string,
  index: number,
  article: OutgoingArticle,
): Promise<void> {
  await callWechat(settings, 'draftupdate', { token, media_id: mediaId, index, articles: article });
}

function toDraftItem(raw: unknown): DraftItem {
  const o = raw && typeof raw === 'object' ? (raw as Answer) : {};
  const content = o.content && typeof o.content === 'object' ? (o.content as Answer) : {};
  const news = Array.isArray(content.news_item) ? content.news_item : [];
  return {
    media_id: str(o.media_id),
    update_time: typeof o.update_time === 'number' ? o.update_time : 0,
    articles: news.map(normalizeArticle),
  };
}

export async function listDrafts(
  settings: WechatAccount,
  offset: number,
  count: number,
): Promise<{ total: number; items: DraftItem[] }> {
  const token = await getAccessToken(settings);
  const answer = await callWechat(settings, 'draftget', { token, offset, count, no_content: 1 });
  const items = (Array.isArray(answer.item) ? answer.item : []).map(toDraftItem);
  return { total: typeof answer.total_count === 'number' ? answer.total_count : items.length, items };
}

export async function getDraft(settings: WechatAccount, mediaId: string): Promise<WechatArticle[]> {
  const token = await getAccessToken(settings);
  const answer = await callWechat(settings, 'draftitem', { token, media_id: mediaId });
  return (Array.isArray(answer.news_item) ? answer.news_item : []).map(normalizeArticle);
}
