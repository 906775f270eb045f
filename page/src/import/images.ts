// Remote images of an imported article: finding them in the Markdown, naming
// them, downloading them into the workspace and pointing the text at them.
import type { HttpFetcher } from '../platform/http';
import { fetchImageDataUrl } from '../platform/remoteImages';
import { labelEnd } from '../render/source';
import { dataUrlMediaType, estimateDataUrlBytes } from '../workspace/imageMath';

export const MAX_IMPORT_IMAGES = 60;
export const MAX_IMPORT_IMAGE_BYTES = 12 * 1024 * 1024;
export const IMPORT_WORKERS = 3;

export interface ImageLink {
  /** Index of the destination's first character in the text. */
  start: number;
  /** Index just past the destination (the closing ">" included for <…> forms). */
  end: number;
  /** The address itself. */
  address: string;
}

const HTTP_RE = /^https?:\/\//i;

/** The destination starting at `from` (just after "("), or null when the link is not well formed. */
function readDestination(text: string, from: number): { end: number; address: string } | null {
  let i = from;
  while (text[i] === ' ' || text[i] === '\t') i++;
  const start = i;
  if (text[i] === '<') {
    const close = text.indexOf('>', i + 1);
    const eol = text.indexOf('\n', i + 1);
    if (close < 0 || (eol >= 0 && eol < close)) return null;
    i = close + 1;
    const address = text.slice(start + 1, close);
    return closeParen(text, i) ? { end: i, address } : null;
  }
  let depth = 0;
  for (; i < text.length; i++) {
    const c = text[i];
    if (c === '\\' && i + 1 < text.length) {
      i++;
      continue;
    }
    if (c === '\n' || c === ' ' || c === '\t') break;
    if (c === '(') depth++;
    else if (c === ')') {
      if (depth === 0) break;
      depth--;
    }
  }
  if (depth !== 0 || i === start) return null;
  return closeParen(text, i) ? { end: i, address: text.slice(start, i) } : null;
}

/** Whether a ")" closes the link later on the same line. */
function closeParen(text: string, from: number): boolean {
  const eol = text.indexOf('\n', from);
  const close = text.indexOf(')', from);
  return close >= 0 && (eol < 0 || close < eol);
}

/** Every Markdown image ("![…](…)", not "![[" embeds) with an http(s) destination, in order. */
export function findRemoteImages(markdown: string): ImageLink[] {
  const out: ImageLink[] = [];
  let i = 0;
  for (;;) {
    const at = markdown.indexOf('![', i);
    if (at < 0) break;
    i = at + 2;
    if (markdown[at + 2] === '[') continue;
    // Alt text may hold escaped brackets ("![图\[1\]](…)", as the converter writes it).
    const close = labelEnd(markdown, at + 1);
    if (close < 0 || markdown[close + 1] !== '(') continue;
    const from = close + 2;
    const dest = readDestination(markdown, from);
    if (!dest || !HTTP_RE.test(dest.address)) continue;
    let start = from;
    while (markdown[start] === ' ' || markdown[start] === '\t') start++;
    out.push({ start, end: dest.end, address: dest.address });
    i = dest.end;
  }
  return out;
}

/** Distinct addresses in order of first appearance. */
export function distinctAddresses(links: ImageLink[]): string[] {
  return [...new Set(links.map((l) => l.address))];
}

/** The text with each stored address's destination replaced by its workspace path. */
export function rewriteImages(markdown: string, stored: Map<string, string>): string {
  const links = findRemoteImages(markdown);
  let out = '';
  let at = 0;
  for (const link of links) {
    const path = stored.get(link.address);
    if (path === undefined) continue;
    out += markdown.slice(at, link.start) + localDestination(path);
    at = link.end;
  }
  return out + markdown.slice(at);
}

const EXTENSIONS: Record<string, string> = {
  'image/jpeg': 'jpg',
  'image/jpg': 'jpg',
  'image/png': 'png',
  'image/gif': 'gif',
  'image/webp': 'webp',
  'image/avif': 'avif',
  'image/svg+xml': 'svg',
  'image/bmp': 'bmp',
};

/**
 * The name stem for an article's images, from its title. At most 24 UTF-16
 * units (72 bytes of UTF-8), so every name stays far within the 255 bytes a
 * file name may hold.
 */
export function imageBase(title: string): string {
  const cleaned = title
    // Format characters (direction overrides among them), halves of broken
    // pairs and control characters have no place in a file name.
    .replace(/[\p{Cf}\p{Cs}]/gu, '')
    .replace(/[\\/:*?"<>|]/g, '')
    .replace(/\s+/g, '-')
    .replace(/\p{Cc}/gu, '')
    .replace(/^[.-]+|[.-]+$/g, '');
  let base = cleaned.slice(0, 24);
  // A character outside the basic plane is kept whole or not at all.
  if (/[\uD800-\uDBFF]$/.test(base)) base = base.slice(0, -1);
  // Only a title cut short can end in a partial word.
  const dash = base.lastIndexOf('-');
  if (cleaned.length > 24 && dash >= 8) base = base.slice(0, dash);
  return base === '' ? 'web' : base;
}

/**
 * A workspace path as a Markdown destination that reads back as the same
 * path: image look-ups percent-decode destinations, so "%" is encoded, and so
 * are spaces, angle brackets, back-slashes and parentheses that do not pair.
 */
export function localDestination(path: string): string {
  let depth = 0;
  let paired = true;
  for (const c of path) {
    if (c === '(') depth++;
    else if (c === ')' && --depth < 0) paired = false;
  }
  if (depth !== 0) paired = false;
  const encode = (c: string) => (c === '(' ? '%28' : c === ')' ? '%29' : encodeURIComponent(c));
  return path.replace(paired ? /[%\s<>\\]/g : /[%\s<>\\()]/g, encode);
}

/** A free file name for the n-th image of an article; the name is added to `taken`. */
export function importImageName(title: string, n: number, dataUri: string, taken: Set<string>): string {
  const base = imageBase(title);
  const ext = EXTENSIONS[dataUrlMediaType(dataUri)] ?? 'jpg';
  let name = `${base}-${n}.${ext}`;
  for (let k = 2; taken.has(name); k++) name = `${base}-${n}-${k}.${ext}`;
  taken.add(name);
  return name;
}

export interface DownloadOptions {
  title: string;
  addImage(name: string, dataUri: string): Promise<string | null>;
  taken: Set<string>;
  onProgress?(done: number, total: number): void;
  signal?: AbortSignal;
  fetcher?: HttpFetcher;
  cache?: Map<string, string>;
}

export interface DownloadResult {
  markdown: string;
  saved: number;
  missed: number;
}

function aborted(): Error {
  return new Error('已取消');
}

/** Downloads the article's remote images (at most 60, three at a time) and rewrites the text. */
export async function downloadImages(markdown: string, options: DownloadOptions): Promise<DownloadResult> {
  const addresses = distinctAddresses(findRemoteImages(markdown));
  const list = addresses.slice(0, MAX_IMPORT_IMAGES);
  const stored = new Map<string, string>();
  const { signal } = options;
  const fetchOptions = { cache: options.cache, maxBytes: MAX_IMPORT_IMAGE_BYTES, fetcher: options.fetcher, signal };
  let next = 0;
  let done = 0;
  const worker = async () => {
    while (next < list.length && !signal?.aborted) {
      const index = next++;
      const address = list[index];
      const dataUri = await fetchImageDataUrl(address, fetchOptions);
      if (signal?.aborted) break;
      if (dataUri && estimateDataUrlBytes(dataUri) <= MAX_IMPORT_IMAGE_BYTES) {
        const name = importImageName(options.title, index + 1, dataUri, options.taken);
        try {
          const path = await options.addImage(name, dataUri);
          if (path) stored.set(address, path);
          else console.warn('导入图片写盘失败', name);
        } catch (err) {
          console.warn('导入图片写盘失败', name, err);
        }
      }
      done++;
      options.onProgress?.(done, list.length);
    }
  };
  await Promise.all(Array.from({ length: Math.min(IMPORT_WORKERS, list.length) }, worker));
  if (signal?.aborted) throw aborted();
  return {
    markdown: rewriteImages(markdown, stored),
    saved: stored.size,
    missed: addresses.length - stored.size,
  };
}
