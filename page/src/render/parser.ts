import MarkdownIt from 'markdown-it';
import type { StateCore, StateInline } from 'markdown-it';
import footnote from 'markdown-it-footnote';
import mark from 'markdown-it-mark';
import { matchParen, splitTitle } from './source';

const BANG = 0x21;
const OPEN_BRACKET = 0x5b;
const OPEN_PAREN = 0x28;

/** "![[name]]" image embeds; the name is kept whole, "|" suffix included. */
function obsidianEmbed(state: StateInline, silent: boolean): boolean {
  const src = state.src;
  const pos = state.pos;
  if (
    src.charCodeAt(pos) !== BANG ||
    src.charCodeAt(pos + 1) !== OPEN_BRACKET ||
    src.charCodeAt(pos + 2) !== OPEN_BRACKET
  ) {
    return false;
  }
  const end = src.indexOf(']]', pos + 3);
  if (end < 0 || end + 2 > state.posMax) return false;
  if (!silent) {
    const name = src.slice(pos + 3, end).trim();
    const token = state.push('obsidian_embed', '', 0);
    token.meta = { name };
    token.content = name;
  }
  state.pos = end + 2;
  return true;
}

/**
 * Images whose destination contains spaces, which standard Markdown rejects.
 * Everything else is left to the standard image rule.
 */
function imageSpaced(state: StateInline, silent: boolean): boolean {
  const src = state.src;
  const pos = state.pos;
  const max = state.posMax;
  if (
    src.charCodeAt(pos) !== BANG ||
    src.charCodeAt(pos + 1) !== OPEN_BRACKET ||
    src.charCodeAt(pos + 2) === OPEN_BRACKET
  ) {
    return false;
  }
  const rb = src.indexOf(']', pos + 2);
  if (rb < 0 || rb + 1 >= max || src.charCodeAt(rb + 1) !== OPEN_PAREN) return false;
  const rp = matchParen(src, rb + 1);
  if (rp < 0 || rp >= max) return false;
  const part = src.slice(rb + 2, rp).trim();
  if (part.startsWith('<')) return false;
  const { dest, title } = splitTitle(part);
  if (!/\s/.test(dest)) return false;
  if (!silent) {
    const token = state.push('image', 'img', 0);
    token.attrs = [
      ['src', dest],
      ['alt', ''],
    ];
    if (title !== undefined) token.attrs.push(['title', title]);
    token.content = src.slice(pos + 2, rb);
    token.children = [];
  }
  state.pos = rp + 1;
  return true;
}

const TIP_BLOCK_RE = /^<!--TIP:([\s\S]*)-->\n?$/;

/** Marks a quote opened by a tip marker comment as a tip callout and blanks the comment. */
function tipCallout(state: StateCore): void {
  const tokens = state.tokens;
  for (let i = 1; i < tokens.length; i++) {
    const t = tokens[i];
    if (t.type !== 'html_block' || tokens[i - 1].type !== 'blockquote_open') continue;
    const m = TIP_BLOCK_RE.exec(t.content);
    if (!m) continue;
    const quote = tokens[i - 1];
    const title = m[1].trim().replace(/&#45;/g, '-');
    quote.meta = { ...(quote.meta ?? {}), tip: true };
    if (title !== '') quote.meta.title = title;
    t.content = '';
  }
}

/** A parser with the plugins and the editor's own parse rules (no render rules). */
export function createParser(): MarkdownIt {
  const md = new MarkdownIt('default', { html: true, breaks: false, linkify: false, typographer: false });
  md.use(footnote).use(mark);
  md.inline.ruler.before('image', 'obsidian_embed', obsidianEmbed);
  md.inline.ruler.before('image', 'image_spaced', imageSpaced);
  md.core.ruler.push('tip_callout', tipCallout);
  return md;
}
