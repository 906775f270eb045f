// Long image: the compiled article laid out off-screen at a phone's width,
// drawn through an SVG foreign object onto a canvas and encoded as PNG.
import DOMPurify from 'dompurify';

import { base64ToBytes } from '../common/base64';
import type { Theme } from '../themes/theme';
import { escapeHtml } from '../render/compiler';
import { articleTitle, removeTitle } from '../render/html';
import { NOT_LOADED_TEXT, replaceWithNote } from './missingImage';

export const LONG_IMAGE_WIDTH = 375;
export const LONG_IMAGE_PADDING = 20;
export const PREFERRED_SCALE = 2;
/** The scaled height must not exceed this. */
export const CANVAS_LIMIT = 30000;
/** An image that never settles must not hold the export forever. */
const IMAGE_WAIT_MS = 20000;
const FONT_WAIT_MS = 5000;

/** The drawing scale for a layout H px tall; throws when even scale 1 is too tall. */
export function chooseScale(height: number, limit = CANVAS_LIMIT): number {
  if (height * PREFERRED_SCALE <= limit) return PREFERRED_SCALE;
  if (height <= limit) return 1;
  throw new Error('文章过长（约 ' + height + 'px），超出浏览器画布上限，建议分篇导出');
}

const RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\.|$)/i;

/** A draft name made safe as a file name. */
export function cleanFileName(name: string): string {
  let out = name
    // eslint-disable-next-line no-control-regex -- file names lose control characters
    .replace(/[\\/:*?"<>|\u0000-\u001f]/g, '_')
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/^\.+/, '')
    .replace(/[. ]+$/, '');
  if (out === '') out = '未命名';
  if (RESERVED.test(out)) out = '_' + out;
  return out;
}

/** Today in the Chinese long form, e.g. "2024年6月10日". */
export function chineseDate(date: Date): string {
  return date.toLocaleDateString('zh-CN', { year: 'numeric', month: 'long', day: 'numeric' });
}

/** The title block above the article: title, author label and date. */
export function headerHtml(title: string, theme: Theme, author: string, date: string): string {
  return (
    '<div style="margin-bottom: 20px">' +
    '<div style="font-family: ' +
    escapeHtml(theme.heading.font) +
    '; font-size: 22px; font-weight: 700; line-height: 1.4; color: ' +
    escapeHtml(theme.heading.color) +
    '">' +
    escapeHtml(title) +
    '</div>' +
    '<div style="margin-top: 10px; font-size: 13px; color: ' +
    escapeHtml(theme.footnote.textColor) +
    '">' +
    escapeHtml(author + ' · ' + date) +
    '</div></div>'
  );
}

/** The content element's markup: header (when titled) and the body. */
export function longImageContent(body: string, theme: Theme, author: string, date: string): string {
  const title = articleTitle(body);
  return title ? headerHtml(title, theme, author, date) + removeTitle(body) : body;
}

/** The paper colour of the picture. */
export function paperColour(theme: Theme): string {
  return theme.body.bg || '#ffffff';
}

// Markup that must not act inside the page, even off-screen.
const FORBIDDEN = ['meta', 'base', 'link', 'script', 'iframe', 'object', 'embed', 'form'];

/** Until the image has loaded and decoded; false when it cannot be shown. */
async function settle(img: HTMLImageElement): Promise<boolean> {
  if (!img.complete) {
    await new Promise<void>((resolve) => {
      const done = () => {
        clearTimeout(timer);
        resolve();
      };
      const timer = setTimeout(done, IMAGE_WAIT_MS);
      img.addEventListener('load', done, { once: true });
      img.addEventListener('error', done, { once: true });
    });
  }
  if (!img.complete || img.naturalWidth === 0) return false;
  try {
    await img.decode();
  } catch {
    return img.naturalWidth > 0;
  }
  return true;
}

/** A short name for an image in a note: its alternative text, else its address (data left out). */
function imageName(img: HTMLImageElement): string {
  const alt = (img.getAttribute('alt') ?? '').trim();
  if (alt) return alt;
  const src = img.getAttribute('src') ?? '';
  return src.startsWith('data:') ? '' : src;
}

/**
 * Code lines keep their indentation but wrap at the picture's width: a
 * picture cannot scroll as the preview's code blocks do.
 */
function wrapCode(content: HTMLElement): void {
  for (const pre of Array.from(content.querySelectorAll('pre'))) {
    pre.style.setProperty('overflow', 'visible', 'important');
    for (const el of [pre, ...Array.from(pre.querySelectorAll<HTMLElement>('*'))]) {
      el.style.setProperty('white-space', 'pre-wrap', 'important');
      el.style.setProperty('overflow-wrap', 'anywhere', 'important');
    }
  }
}

// The web view may collect an image or canvas that nothing else holds while
// its load or encoding is pending, and then never calls back: hold them here.
const pending = new Set<object>();

async function held<T>(thing: object, work: Promise<T>): Promise<T> {
  pending.add(thing);
  try {
    return await work;
  } finally {
    pending.delete(thing);
  }
}

function loadImage(src: string): Promise<HTMLImageElement> {
  const img = new Image();
  return held(
    img,
    new Promise((resolve, reject) => {
      img.onload = () => resolve(img);
      img.onerror = () => reject(new Error('长图渲染失败'));
      img.src = src;
    }),
  );
}

/**
 * The canvas as PNG bytes. toDataURL rather than toBlob: it does not wait for a
 * callback that the web view may hold back while nothing redraws the window.
 */
function canvasPng(canvas: HTMLCanvasElement): Uint8Array {
  let url: string;
  try {
    url = canvas.toDataURL('image/png');
  } catch {
    url = '';
  }
  const comma = url.indexOf(',');
  if (!url.startsWith('data:image/png') || comma < 0) throw new Error('长图编码失败');
  const png = base64ToBytes(url.slice(comma + 1));
  if (png.length === 0) throw new Error('长图编码失败');
  return png;
}

/** Until the page's fonts are ready; a font load that never settles does not hold the export. */
async function fontsReady(): Promise<void> {
  const fonts = document.fonts;
  if (!fonts || fonts.status === 'loaded') return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  await Promise.race([fonts.ready, new Promise((r) => (timer = setTimeout(r, FONT_WAIT_MS)))]);
  clearTimeout(timer);
}

export interface LongImageOptions {
  /** Canvas height limit; only tests change it. */
  limit?: number;
  date?: Date;
  /** Images known not to be there (address → why), noted before anything loads. */
  missing?: ReadonlyMap<string, string>;
}

export interface LongImage {
  png: Uint8Array;
  width: number;
  height: number;
  scale: number;
  /** Images that could not be drawn: a note stands in their place. */
  missing: string[];
}

/** Renders the article body as one PNG, 375 px wide at scale 2 when the limit allows. */
export async function renderLongImage(
  body: string,
  theme: Theme,
  author: string,
  options: LongImageOptions = {},
): Promise<LongImage> {
  const paper = paperColour(theme);
  const holder = document.createElement('div');
  // Inherited styles of the application stop here, as they do in the SVG picture.
  holder.style.cssText =
    'all: initial; position: fixed; left: -10000px; top: 0; width: 375px; opacity: 0; pointer-events: none; z-index: -1;';
  holder.setAttribute('aria-hidden', 'true');
  document.body.appendChild(holder);
  try {
    const shadow = holder.attachShadow({ mode: 'open' });
    const content = document.createElement('div');
    content.style.cssText = [
      `width: ${LONG_IMAGE_WIDTH}px`,
      'box-sizing: border-box',
      `padding: ${LONG_IMAGE_PADDING}px`,
      `background: ${paper}`,
      `font-family: ${theme.body.font}`,
      `font-size: ${theme.body.fontSize}`,
      `line-height: ${theme.body.lineHeight}`,
      `color: ${theme.body.color}`,
      'word-break: break-word',
    ].join('; ');
    const markup = longImageContent(body, theme, author, chineseDate(options.date ?? new Date()));
    content.innerHTML = DOMPurify.sanitize(markup, { FORBID_TAGS: FORBIDDEN });
    wrapCode(content);
    const missing: string[] = [];
    for (const img of Array.from(content.querySelectorAll('img'))) {
      const why = options.missing?.get(img.getAttribute('src') ?? '');
      if (why === undefined) continue;
      missing.push(imageName(img) || '图片');
      replaceWithNote(img, imageName(img), why);
    }
    shadow.appendChild(content);

    // Drawn only once every image has decoded; one that cannot be shown gets a
    // note in its place rather than leaving an empty box.
    const images = Array.from(content.querySelectorAll('img'));
    const shown = await Promise.all(images.map(settle));
    images.forEach((img, i) => {
      if (shown[i]) {
        // Inside the SVG picture a large image would otherwise be decoded only
        // after the canvas was drawn: the first export would show empty boxes.
        img.setAttribute('decoding', 'sync');
        return;
      }
      missing.push(imageName(img) || '图片');
      replaceWithNote(img, imageName(img), NOT_LOADED_TEXT);
    });
    await fontsReady();

    const height = Math.ceil(content.getBoundingClientRect().height);
    if (!(height > 0)) throw new Error('正文为空');
    const scale = chooseScale(height, options.limit);

    const xml = new XMLSerializer().serializeToString(content);
    const svg =
      `<svg xmlns="http://www.w3.org/2000/svg" width="${LONG_IMAGE_WIDTH}" height="${height}">` +
      `<foreignObject x="0" y="0" width="100%" height="100%">${xml}</foreignObject></svg>`;
    const picture = await loadImage('data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg));

    const canvas = document.createElement('canvas');
    canvas.width = LONG_IMAGE_WIDTH * scale;
    canvas.height = height * scale;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('无法创建画布');
    ctx.fillStyle = paper;
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.drawImage(picture, 0, 0, canvas.width, canvas.height);
    const png = canvasPng(canvas);
    // The benchmark reads this mark: the moment the PNG bytes exist.
    performance.mark('long-image:png');
    // Give the pixels back at once; a tall canvas is large.
    canvas.width = 0;
    canvas.height = 0;
    return { png, width: LONG_IMAGE_WIDTH * scale, height: height * scale, scale, missing };
  } finally {
    holder.remove();
  }
}
