// Remote images become data URLs before an article leaves the editor, so
// images behind hot-link protection survive the paste. Also used by the long
// image, publishing and web import.
import { bytesToBase64 } from '../common/base64';
import { REMOTE_IMAGE_LIMIT } from '../common/imageAddress';
import { isFetchableImage, isRemoteImage, isTooLarge } from '../common/imageHosts';
import { httpFetch, type HttpFetcher } from './http';

export const IMAGE_USER_AGENT = 'Mozilla/5.0 (compatible; PellEditor/1.0)';
const WORKERS = 3;

export interface InlineResult {
  html: string;
  inlined: number;
  failed: number;
  /** Addresses of the failures that were over the size cap. */
  tooLarge: string[];
}

export interface FetchImageOptions {
  fetcher?: HttpFetcher;
  /** Address → data URL; only successes are stored. */
  cache?: Map<string, string>;
  /** Larger images are not fetched whole (they fail); REMOTE_IMAGE_LIMIT unless set. */
  maxBytes?: number;
  /** Hears the addresses that failed for being over the cap. */
  onTooLarge?: (url: string) => void;
  signal?: AbortSignal;
  /** Inline WeChat-hosted images too (for pictures drawn in the page). */
  includeWechatHosts?: boolean;
}

const pageCache = new Map<string, string>();

function contentType(headers: Record<string, string>): string {
  let raw = '';
  for (const [name, value] of Object.entries(headers)) {
    if (name.toLowerCase() === 'content-type') raw = value;
  }
  return raw.split(';')[0].trim().toLowerCase();
}

/** The image at `url` as a data URL, or null (with a console warning). */
export async function fetchImageDataUrl(url: string, options: FetchImageOptions = {}): Promise<string | null> {
  const cache = options.cache ?? pageCache;
  const hit = cache.get(url);
  if (hit !== undefined) return hit;
  const fetcher = options.fetcher ?? httpFetch;
  try {
    const res = await fetcher(url, {
      method: 'GET',
      headers: { Referer: new URL(url).origin, 'User-Agent': IMAGE_USER_AGENT },
      maxBytes: options.maxBytes ?? REMOTE_IMAGE_LIMIT,
      signal: options.signal,
    });
    if (res.status < 200 || res.status > 299) {
      console.warn('外链图抓取失败', url, 'HTTP ' + res.status);
      return null;
    }
    const type = contentType(res.headers);
    if (!type.startsWith('image/')) {
      console.warn('外链图抓取失败', url, '不是图片（' + (type || '未知类型') + '）');
      return null;
    }
    const dataUrl = 'data:' + type + ';base64,' + bytesToBase64(res.bytes);
    cache.set(url, dataUrl);
    return dataUrl;
  } catch (err) {
    console.warn('外链图抓取失败', url, err);
    if (isTooLarge(err)) options.onTooLarge?.(url);
    return null;
  }
}

/**
 * Replaces the address of every fetchable remote image by its data URL.
 * Three workers share the distinct addresses; `onProgress` hears (done, total)
 * after each fetch.
 */
export async function inlineRemoteImages(
  html: string,
  onProgress?: (done: number, total: number) => void,
  options: FetchImageOptions = {},
): Promise<InlineResult> {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const images = Array.from(doc.querySelectorAll('img'));
  const addresses: string[] = [];
  for (const img of images) {
    const src = img.getAttribute('src') ?? '';
    const wanted = options.includeWechatHosts ? isRemoteImage(src) : isFetchableImage(src);
    if (wanted && !addresses.includes(src)) addresses.push(src);
  }
  if (addresses.length === 0) return { html, inlined: 0, failed: 0, tooLarge: [] };
  const tooLarge: string[] = [];
  const fetchOptions: FetchImageOptions = {
    ...options,
    onTooLarge: (url) => {
      tooLarge.push(url);
      options.onTooLarge?.(url);
    },
  };

  const found = new Map<string, string>();
  let next = 0;
  let done = 0;
  const worker = async () => {
    while (next < addresses.length) {
      const url = addresses[next++];
      const dataUrl = await fetchImageDataUrl(url, fetchOptions);
      if (dataUrl) found.set(url, dataUrl);
      done++;
      onProgress?.(done, addresses.length);
    }
  };
  await Promise.all(Array.from({ length: Math.min(WORKERS, addresses.length) }, worker));

  for (const img of images) {
    const dataUrl = found.get(img.getAttribute('src') ?? '');
    if (dataUrl) img.setAttribute('src', dataUrl);
  }
  return { html: doc.body.innerHTML, inlined: found.size, failed: addresses.length - found.size, tooLarge };
}
