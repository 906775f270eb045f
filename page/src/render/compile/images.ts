import type { Token } from 'markdown-it';
import { isRemote, lastSegment, safeDecode } from '../source';
import type { ImageMap, RenderEnv } from './types';
import { escapeHtml } from './css';

function lookupImage(images: ImageMap, raw: string, embed: boolean): string | undefined {
  const has = (k: string) => Object.hasOwn(images, k);
  if (embed && has(raw)) return images[raw];
  for (const key of [safeDecode(raw), raw]) {
    if (has(key)) return images[key];
    const base = lastSegment(key);
    if (has(base)) return images[base];
  }
  return undefined;
}

const NO_INDENT = ';text-indent:0';

const MISSING_TEXT = '本地图片库里没有这张图，把图片文件拖进左侧编辑器即可';

const placementCache = new WeakMap<Token[], boolean>();

/** Block images stand alone in their paragraph (besides other images, breaks and blank text). */
function isBlockPlacement(tokens: Token[]): boolean {
  let block = placementCache.get(tokens);
  if (block === undefined) {
    block = tokens.every(
      (t) =>
        t.type === 'image' ||
        t.type === 'obsidian_embed' ||
        t.type === 'softbreak' ||
        t.type === 'hardbreak' ||
        (t.type === 'text' && t.content.trim() === ''),
    );
    placementCache.set(tokens, block);
  }
  return block;
}

// Escapes inside an image label stay "text_special" tokens: the core rule that
// joins them into text only visits top-level inline tokens.
const ALT_TEXT_TOKENS = new Set(['text', 'text_special', 'code_inline', 'html_inline']);

/**
 * The alternative text as a reader sees it: the label's parsed text, so
 * back-slash escapes and emphasis markers are gone, as in paragraph text.
 */
export function plainAlt(t: Token): string {
  if (!t.children || t.children.length === 0) return t.content;
  let out = '';
  for (const c of t.children) {
    if (ALT_TEXT_TOKENS.has(c.type)) out += c.content;
    else if (c.type === 'image') out += plainAlt(c);
    else if (c.type === 'softbreak' || c.type === 'hardbreak') out += '\n';
  }
  return out;
}

export function renderImage(tokens: Token[], idx: number, env: RenderEnv): string {
  const t = tokens[idx];
  const S = env.styles;
  const embed = t.type === 'obsidian_embed';
  const raw: string = embed ? (t.meta?.name ?? t.content) : (t.attrGet('src') ?? '');
  const title = embed ? null : t.attrGet('title');
  const altText = embed ? raw : plainAlt(t);
  const remote = !embed && isRemote(raw);
  const src = remote ? raw : lookupImage(env.images, raw, embed);
  // Boxes of their own never take the surrounding paragraph's first-line
  // indent ("ink" indents paragraphs; list items indent negatively).
  const reset = env.theme.body.indent === true || env.flow.lists.length > 0 ? NO_INDENT : '';
  if (src === undefined) {
    if (raw === '') return '';
    const name = embed ? raw : safeDecode(raw);
    return '<span style="' + S.missing + reset + '">' + escapeHtml(name) + ' — ' + MISSING_TEXT + '</span>';
  }
  const alt = !remote && altText === '' ? raw : altText;
  const block = isBlockPlacement(tokens);
  const img =
    '<img src="' +
    escapeHtml(src) +
    '" alt="' +
    escapeHtml(alt) +
    '"' +
    (title !== null ? ' title="' + escapeHtml(title) + '"' : '') +
    ' style="' +
    (block ? S.imgBlock + (env.flow.lists.length > 0 ? NO_INDENT : '') : S.imgInline) +
    '" />';
  if (!block || env.theme.img.caption !== true) return img;
  const caption = title !== null && title.trim() !== '' ? title.trim() : altText.trim();
  if (caption === '') return img;
  return (
    '<span style="' +
    S.captionBox +
    reset +
    '">' +
    img +
    '<span style="' +
    S.caption +
    reset +
    '">' +
    escapeHtml(caption) +
    '</span></span>'
  );
}
