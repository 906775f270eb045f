// Pushing one article into the draft box: local checks, image re-hosting,
// size limits, cover choice, create or overwrite, and the size report.
import type { WechatAccount } from '../frame/account';
import { clearUploadCache } from './caches';
import {
  addDraft,
  altName,
  getAccessToken,
  isWechatHosted,
  updateDraft,
  uploadBodyImages,
  uploadCover,
  type OutgoingArticle,
  type RoundTrip,
} from './client';
import { parseHtml } from '../render/dom';
import { sanitizeOutgoingHtml } from '../render/sanitize';
import { isWechatError } from './errors';

export const TITLE_MAX = 32;
export const AUTHOR_MAX = 16;
export const DIGEST_MAX = 120;
export const BODY_MAX_CHARS = 20000;
export const BODY_MAX_BYTES = 1024 * 1024;

/** A draft-box article chosen for overwriting. */
export interface Target {
  mediaId: string;
  index: number;
  thumbMediaId: string;
  title: string;
}

export interface ChosenCover {
  dataUrl: string;
  name: string;
}

export interface PublishRequest {
  title: string;
  html: string;
  digest: string;
  cover?: ChosenCover | null;
  target?: Target | null;
  onProgress(text: string): void;
}

export interface PublishResult {
  mediaId: string;
  updated: boolean;
  uploaded: number;
  smallestEdge: number | null;
  roundTrip: RoundTrip | null;
}

function hasImage(html: string): boolean {
  return /<img[\s>/]/i.test(html);
}

/** Elements whose text a reader never sees. */
const UNSEEN = 'style,script,template,noscript,title';

/**
 * The text a reader sees, without white space: the editor's counter counts
 * the same way, and WeChat's 20,000 limit is on this text, not on the markup.
 */
function visibleText(doc: Document): string {
  for (const el of Array.from(doc.body.querySelectorAll(UNSEEN))) el.remove();
  return (doc.body.textContent ?? '').replace(/\s+/g, '');
}

function bodyText(html: string): string {
  return visibleText(parseHtml(html));
}

/** The problems found before anything is sent, in the order the author reads them. */
export function localChecks(input: {
  title: string;
  html: string;
  author: string;
  hasCover: boolean;
  hasTarget: boolean;
}): string[] {
  const problems: string[] = [];
  const title = input.title.trim();
  if (title === '') problems.push('标题不能为空');
  if (title.length > TITLE_MAX) problems.push('标题 ' + title.length + ' 字，超过微信 32 字上限');
  const body = prepareHtml(input.html);
  const image = hasImage(body);
  if (bodyText(body) === '' && !image) problems.push('正文不能为空');
  if (!input.hasCover && !input.hasTarget && !image) problems.push('缺少封面：请选择一张封面图');
  if (input.author.trim().length > AUTHOR_MAX) problems.push('作者超过微信 16 字上限');
  const size = sizeProblem(body);
  if (size) problems.push(size);
  return problems;
}

export function checksFailure(problems: string[]): string {
  return '发布前检查未通过：\n' + problems.map((p) => '• ' + p).join('\n');
}

/**
 * The body as it is pushed: no more than the preview shows (the same
 * sanitising), editor markers out, dead links unwrapped, image sizes left to
 * WeChat.
 */
export function prepareHtml(html: string): string {
  const stripped = sanitizeOutgoingHtml(html)
    .replace(/ data-line="\d+"/g, '')
    .replace(/ data-tip(?=[ >])/g, '');
  const doc = parseHtml(stripped);
  for (const a of Array.from(doc.body.querySelectorAll('a'))) {
    const href = a.getAttribute('href') ?? '';
    if (href === '' || href.startsWith('#')) a.replaceWith(...Array.from(a.childNodes));
  }
  for (const img of Array.from(doc.body.querySelectorAll('img'))) img.removeAttribute('style');
  return doc.body.innerHTML;
}

export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

const kb = (bytes: number) => Math.round(bytes / 1024);

/**
 * Bytes an image address takes once WeChat hosts the image (theirs run to
 * about 150), so the size can be checked before anything is uploaded.
 */
export const REHOSTED_ADDRESS_BYTES = 256;

/**
 * The size problem of a prepared body, or null when it fits: its visible text
 * against the character limit, its HTML's UTF-8 bytes against the byte limit,
 * with each image still to be re-hosted counted at the length of a WeChat
 * address.
 */
export function sizeProblem(html: string): string | null {
  const doc = parseHtml(html);
  let bytes = utf8Length(html);
  for (const img of Array.from(doc.body.querySelectorAll('img'))) {
    const src = img.getAttribute('src') ?? '';
    if (src !== '' && !isWechatHosted(src)) bytes += REHOSTED_ADDRESS_BYTES - utf8Length(src);
  }
  const chars = visibleText(doc).length;
  if (chars > BODY_MAX_CHARS) return '正文 ' + chars + ' 字符，超过微信 2 万字符上限 —— 拆成两篇';
  if (bytes > BODY_MAX_BYTES) return '正文 ' + kb(bytes) + 'KB，超过微信 1MB 上限 —— 拆成两篇';
  return null;
}

function firstCoverSource(html: string): { src: string; name: string } | null {
  const doc = parseHtml(html);
  for (const img of Array.from(doc.body.querySelectorAll('img'))) {
    const src = img.getAttribute('src') ?? '';
    if (src.startsWith('data:') || /^https?:\/\//i.test(src)) {
      return { src, name: altName(img.getAttribute('alt') ?? '', 0, 'cover') };
    }
  }
  return null;
}

export function buildArticle(
  settings: WechatAccount,
  title: string,
  digest: string,
  content: string,
  thumbMediaId: string,
): OutgoingArticle {
  const author = String(settings.author ?? '').trim();
  const d = digest.trim();
  const source = String(settings.sourceUrl ?? '').trim();
  // Empty optional fields are left out rather than sent empty.
  return {
    title: title.trim(),
    ...(author ? { author } : {}),
    ...(d ? { digest: d } : {}),
    content,
    ...(source ? { content_source_url: source } : {}),
    thumb_media_id: thumbMediaId,
    need_open_comment: settings.openComment === false ? 0 : 1,
  };
}

export async function publishArticle(settings: WechatAccount, req: PublishRequest): Promise<PublishResult> {
  const title = req.title.trim();
  if (title === '') throw new Error('标题不能为空');
  if (title.length > TITLE_MAX) throw new Error('标题 ' + title.length + ' 字，超过微信 32 字上限');
  if (String(settings.author ?? '').trim().length > AUTHOR_MAX) throw new Error('作者超过微信 16 字上限');

  // Every local check runs before anything is uploaded.
  const prepared = prepareHtml(req.html);
  const tooBig = sizeProblem(prepared);
  if (tooBig) throw new Error(tooBig);

  req.onProgress('正在获取 access_token…');
  const token = await getAccessToken(settings);
  const images = await uploadBodyImages(settings, token, prepared, (done, total) =>
    req.onProgress('正在上传图片 ' + done + '/' + total + '…'),
  );
  const content = images.html;
  // WeChat's own addresses are known now; one longer than allowed for above shows here.
  const sentTooBig = sizeProblem(content);
  if (sentTooBig) throw new Error(sentTooBig);

  let thumb: string;
  if (req.cover) {
    req.onProgress('正在上传封面…');
    thumb = await uploadCover(settings, token, req.cover.dataUrl, req.cover.name);
  } else if (req.target?.thumbMediaId) {
    thumb = req.target.thumbMediaId;
  } else if (images.firstMediaId) {
    thumb = images.firstMediaId;
  } else {
    const first = firstCoverSource(content);
    if (!first) throw new Error('缺少封面：正文里没有图片，请在下面单独选一张');
    req.onProgress('正在上传封面…');
    thumb = await uploadCover(settings, token, first.src, first.name);
  }

  const article = buildArticle(settings, title, req.digest, content, thumb);
  const target = req.target ?? null;
  req.onProgress(target ? '正在更新草稿…' : '正在推送草稿…');
  let mediaId: string;
  try {
    if (target) {
      await updateDraft(settings, token, target.mediaId, target.index, article);
      mediaId = target.mediaId;
    } else {
      mediaId = await addDraft(settings, token, article);
    }
  } catch (err) {
    if (isWechatError(err, 45166) || isWechatError(err, 45002)) {
      const suffix =
        '\n\n实际发出的正文：' + content.length + ' 字符 / ' + kb(utf8Length(content)) + 'KB（上限 2 万字符、1MB）';
      // The error object is the API's own; its message gets the size of what was sent.
      Object.defineProperty(err, 'message', { value: err.message + suffix, configurable: true, writable: true });
    }
    throw err;
  }
  return {
    mediaId,
    updated: target !== null,
    uploaded: images.uploaded,
    smallestEdge: images.smallestEdge,
    roundTrip: images.roundTrip,
  };
}

export async function publishWithRecovery(settings: WechatAccount, req: PublishRequest): Promise<PublishResult> {
  try {
    return await publishArticle(settings, req);
  } catch (err) {
    if (!isWechatError(err, 40007)) throw err;
    req.onProgress('素材已失效，正在重新上传…');
    clearUploadCache();
    return publishArticle(settings, req);
  }
}

/** The toast after a successful push. */
export function successToast(r: PublishResult): string {
  let text = (r.updated ? '已更新草稿' : '已推送到草稿箱') + '（换图 ' + r.uploaded + ' 张';
  if (r.smallestEdge !== null) text += '，最小长边 ' + r.smallestEdge + 'px';
  return text + '）';
}

export interface SizeReport {
  kind: 'ok' | 'warn';
  text: string;
}

export function sizeReport(rt: RoundTrip | null): SizeReport | null {
  if (!rt) return null;
  const compared = rt.rendered ?? rt.stored;
  const shrunk = compared.w < rt.sent.w || compared.h < rt.sent.h;
  const lines = [
    '传出 ' + rt.sent.w + '×' + rt.sent.h + ' ' + kb(rt.sent.bytes) + 'KB',
    '原图档 /0：' + rt.stored.w + '×' + rt.stored.h + ' ' + kb(rt.stored.bytes) + 'KB',
  ];
  if (rt.rendered)
    lines.push('正文实际用的 /640：' + rt.rendered.w + '×' + rt.rendered.h + ' ' + kb(rt.rendered.bytes) + 'KB');
  lines.push(
    '',
    shrunk
      ? '读者看到的是被规格化后的那一档 —— 这是微信对接口上传图的固定行为，改不了。'
      : '各档尺寸一致，没有被规格化。',
    '',
    '正文引用的地址：',
    rt.url,
  );
  return { kind: shrunk ? 'warn' : 'ok', text: lines.join('\n') };
}
