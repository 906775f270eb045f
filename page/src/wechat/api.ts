// One function per WeChat API route, with uniform error handling. Every
// request goes through the shell's HTTP service (see deps.ts).
import type { WechatAccount } from '../frame/account';
import { base64ToBytes } from '../common/base64';
import { describeNetFailure } from '../common/netError';
import { REMOTE_IMAGE_LIMIT } from '../common/imageAddress';
import { isTooLarge } from '../common/imageHosts';
import { clearTokenCache } from './caches';
import { deps } from './deps';
import { WechatError, messageOf, redactToken } from './errors';

export type Route = 'token' | 'material' | 'draft' | 'draftupdate' | 'draftget' | 'draftitem' | 'probe' | 'whoami';

export type Answer = Record<string, unknown>;

interface Params {
  [key: string]: unknown;
}

const TOKEN_REFUSED = new Set([40001, 40014, 41001, 42001]);
const JSON_HEADERS = { 'Content-Type': 'application/json' };

function q(value: unknown): string {
  return encodeURIComponent(value == null ? '' : String(value));
}

/** An answer that arrived but is not the JSON object the API speaks (a proxy's page, a gateway error…). */
class NotJsonAnswer extends Error {
  constructor(
    readonly status: number,
    readonly detail: string,
  ) {
    super('HTTP ' + status + ': ' + detail);
    this.name = 'NotJsonAnswer';
  }
}

function decodeJson(res: { status: number; bytes: Uint8Array }): Answer {
  const text = new TextDecoder().decode(res.bytes);
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (err) {
    throw new NotJsonAnswer(res.status, messageOf(err) || '无法解析');
  }
  if (!value || typeof value !== 'object' || Array.isArray(value))
    throw new NotJsonAnswer(res.status, '不是 JSON 对象');
  return value as Answer;
}

export interface ImageBytes {
  bytes: Uint8Array;
  type: string;
}

/** The bytes of a data URL or of an address (fetched with its origin as Referer). */
export async function imageBytes(dataUrl: string | undefined, url: string | undefined): Promise<ImageBytes> {
  if (dataUrl) {
    const comma = dataUrl.indexOf(',');
    const head = dataUrl.slice(5, comma < 0 ? 0 : comma);
    const type = head.split(';')[0] || 'image/jpeg';
    return { bytes: base64ToBytes(comma < 0 ? '' : dataUrl.slice(comma + 1)), type };
  }
  if (url) {
    let res;
    try {
      res = await deps.http(url, {
        method: 'GET',
        headers: { Referer: new URL(url).origin },
        timeoutMs: deps.timeoutMs,
        // A remote picture is never fetched whole beyond the cap.
        maxBytes: REMOTE_IMAGE_LIMIT,
      });
    } catch (err) {
      if (isTooLarge(err))
        throw new Error('图片超过 ' + REMOTE_IMAGE_LIMIT / (1024 * 1024) + ' MB，没有抓取', { cause: err });
      throw err;
    }
    if (res.status < 200 || res.status > 299) throw new Error('拉取图片失败（HTTP ' + res.status + '）');
    const type = (res.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase() || 'image/jpeg';
    return { bytes: res.bytes, type };
  }
  throw new Error('缺少图片内容');
}

/** The file name of the "media" part: kept when it ends in .jpg/.jpeg/.png, else fixed up. */
export function partFileName(name: string, type: string): string {
  if (/\.(jpe?g|png)$/i.test(name)) return name;
  const dot = name.lastIndexOf('.');
  const stem = (dot > 0 ? name.slice(0, dot) : dot === 0 ? '' : name) || 'image';
  return stem + (type.includes('png') ? '.png' : '.jpg');
}

function headerSafe(text: string): string {
  return text.replace(/["\r\n\\]/g, '_');
}

/** A multipart/form-data body with one file part. */
export function multipartBody(
  field: string,
  fileName: string,
  type: string,
  bytes: Uint8Array,
): { body: Uint8Array; contentType: string } {
  const boundary = '----PellEditor' + Math.random().toString(16).slice(2) + Date.now().toString(16);
  const enc = new TextEncoder();
  const head = enc.encode(
    '--' +
      boundary +
      '\r\n' +
      'Content-Disposition: form-data; name="' +
      field +
      '"; filename="' +
      headerSafe(fileName) +
      '"\r\n' +
      'Content-Type: ' +
      headerSafe(type) +
      '\r\n\r\n',
  );
  const tail = enc.encode('\r\n--' + boundary + '--\r\n');
  const body = new Uint8Array(head.length + bytes.length + tail.length);
  body.set(head, 0);
  body.set(bytes, head.length);
  body.set(tail, head.length + bytes.length);
  return { body, contentType: 'multipart/form-data; boundary=' + boundary };
}

function local(errmsg: string): Answer {
  return { errcode: -1, errmsg };
}

async function perform(
  settings: WechatAccount,
  route: string,
  p: Params,
  image: ImageBytes | null,
  signal: AbortSignal | undefined,
): Promise<Answer> {
  const base = (await deps.apiBase()).replace(/\/+$/, '');
  const token = 'access_token=' + q(p.token);
  const postJson = async (path: string, body: unknown) =>
    decodeJson(
      await deps.http(base + path, {
        method: 'POST',
        headers: JSON_HEADERS,
        body: JSON.stringify(body),
        timeoutMs: deps.timeoutMs,
        signal,
      }),
    );
  switch (route) {
    case 'token': {
      const appid = String(p.appid ?? settings.appid ?? '');
      const secret = String(p.secret ?? settings.secret ?? '');
      if (!appid || !secret) return local('缺少 AppID / AppSecret');
      return postJson('/cgi-bin/stable_token', { grant_type: 'client_credential', appid, secret });
    }
    case 'material': {
      if (!image) return local('缺少图片内容');
      const name = partFileName(String(p.name ?? '') || 'cover.jpg', image.type);
      const form = multipartBody('media', name, image.type, image.bytes);
      const res = await deps.http(base + '/cgi-bin/material/add_material?' + token + '&type=image', {
        method: 'POST',
        headers: { 'Content-Type': form.contentType },
        body: form.body,
        timeoutMs: Math.max(deps.timeoutMs, 120000),
        signal,
      });
      return decodeJson(res);
    }
    case 'draft':
      if (!Array.isArray(p.articles)) return local('缺少 articles');
      return postJson('/cgi-bin/draft/add?' + token, { articles: p.articles });
    case 'draftupdate':
      return postJson('/cgi-bin/draft/update?' + token, {
        media_id: p.media_id,
        index: p.index ?? 0,
        articles: p.articles,
      });
    case 'draftget':
      return postJson('/cgi-bin/draft/batchget?' + token, {
        offset: p.offset ?? 0,
        count: p.count ?? 1,
        no_content: p.no_content ?? 0,
      });
    case 'draftitem':
      return postJson('/cgi-bin/draft/get?' + token, { media_id: p.media_id });
    case 'probe': {
      const res = await deps.http(base + '/cgi-bin/draft/count?' + token, {
        method: 'GET',
        timeoutMs: deps.timeoutMs,
        signal,
      });
      return decodeJson(res);
    }
    case 'whoami': {
      const res = await deps.http(await deps.ipLookupUrl(), { method: 'GET', timeoutMs: deps.timeoutMs, signal });
      const answer = decodeJson(res);
      return { ip: typeof answer.ip === 'string' ? answer.ip : '', stable: true };
    }
    default:
      return local('未知路由 ' + route);
  }
}

/** Runs one route; rejects with a WechatError for a non-zero errcode. An abort cancels the request. */
export async function callWechat(
  settings: WechatAccount,
  route: Route | string,
  params: Params = {},
  signal?: AbortSignal,
): Promise<Answer> {
  let image: ImageBytes | null = null;
  if (route === 'material') {
    try {
      image = await imageBytes(params.dataUrl as string | undefined, params.url as string | undefined);
    } catch (err) {
      throw new Error(redactToken(messageOf(err)) || '拉取图片失败', { cause: err });
    }
  }
  let answer: Answer;
  try {
    answer = await perform(settings, route, params, image, signal);
  } catch (err) {
    // Failures may quote the request address, which carries the token.
    const message = redactToken(messageOf(err));
    const who = route === 'whoami' ? '查出口 IP 的服务' : '微信接口';
    if (err instanceof NotJsonAnswer) {
      const text = `${who}返回的不是 JSON（HTTP ${err.status}）：可能被代理或网关拦截\n详情：${redactToken(err.detail)}`;
      throw new Error(text, { cause: err });
    }
    throw new Error(describeNetFailure('连不上' + who, message), { cause: err });
  }
  if (typeof answer.errcode === 'number' && answer.errcode !== 0) {
    // A refused token must not be offered again on the next attempt.
    if (route !== 'token' && TOKEN_REFUSED.has(answer.errcode)) clearTokenCache();
    throw new WechatError(answer.errcode, answer.errmsg == null ? '' : String(answer.errmsg));
  }
  return answer;
}
