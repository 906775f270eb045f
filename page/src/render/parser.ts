import MarkdownIt from 'markdown-it';
import type { StateCore, StateInline, Token } from 'markdown-it';
import footnote from 'markdown-it-footnote';
import mark from 'markdown-it-mark';
import { matchParen, splitTitle } from './source';
import { mathSyntax } from './mathSyntax';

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
  // The label may hold escaped or nested brackets.
  const rb = state.md.helpers.parseLinkLabel(state, pos + 1, false);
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
    const children: Token[] = [];
    state.md.inline.parse(token.content, state.md, state.env, children);
    token.children = children;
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

interface FootnoteEntry {
  label?: string;
  count?: number;
  content?: string;
  tokens?: Token[];
}

/**
 * The footnote plugin's tail rule, producing the same tokens. The plugin's own
 * rule copies the whole token array once per footnote, which is quadratic on
 * long articles with many (link) footnotes.
 */
function footnoteTail(state: StateCore): void {
  const footnotes = state.env.footnotes as { list?: FootnoteEntry[] } | undefined;
  if (!footnotes) return;
  const token = (type: string, tag: string, nesting: 1 | 0 | -1, meta?: unknown): Token => {
    const t = new state.Token(type, tag, nesting);
    if (meta !== undefined) t.meta = meta;
    return t;
  };

  // Definitions move out of the stream. The bookkeeping mirrors the plugin's,
  // nested definitions included.
  const out: Token[] = [];
  const refTokens = new Map<string, Token[]>();
  let insideRef = false;
  let current: Token[] = [];
  let currentLabel = '';
  for (const tok of state.tokens) {
    if (tok.type === 'footnote_reference_open') {
      insideRef = true;
      current = [];
      currentLabel = tok.meta.label;
    } else if (tok.type === 'footnote_reference_close') {
      insideRef = false;
      refTokens.set(currentLabel, current);
    } else if (insideRef) {
      current.push(tok);
    } else {
      out.push(tok);
    }
  }
  state.tokens = out;
  const list = footnotes.list;
  if (!list) return;

  out.push(token('footnote_block_open', '', 1));
  // Like the plugin, an entry with neither tokens nor label repeats the previous body.
  let body: Token[] | undefined;
  for (let i = 0; i < list.length; i++) {
    const entry = list[i];
    out.push(token('footnote_open', '', 1, { id: i, label: entry.label }));
    if (entry.tokens) {
      const open = token('paragraph_open', 'p', 1);
      open.block = true;
      const inline = token('inline', '', 0);
      inline.children = entry.tokens;
      inline.content = entry.content as string;
      const close = token('paragraph_close', 'p', -1);
      close.block = true;
      body = [open, inline, close];
    } else if (entry.label) {
      body = refTokens.get(entry.label);
    }
    if (body) for (const tok of body) out.push(tok);

    const lastParagraph = out[out.length - 1].type === 'paragraph_close' ? out.pop() : undefined;
    const anchors = entry.count !== undefined && entry.count > 0 ? entry.count : 1;
    for (let j = 0; j < anchors; j++)
      out.push(token('footnote_anchor', '', 0, { id: i, subId: j, label: entry.label }));
    if (lastParagraph) out.push(lastParagraph);
    out.push(token('footnote_close', '', -1));
  }
  out.push(token('footnote_block_close', '', -1));
}

/** A parser with the plugins and the editor's own parse rules (no render rules). */
export function createParser(): MarkdownIt {
  const md = new MarkdownIt('default', { html: true, breaks: false, linkify: false, typographer: false });
  md.use(footnote).use(mark).use(mathSyntax);
  md.inline.ruler.before('image', 'obsidian_embed', obsidianEmbed);
  md.inline.ruler.before('image', 'image_spaced', imageSpaced);
  md.core.ruler.at('footnote_tail', footnoteTail);
  md.core.ruler.push('tip_callout', tipCallout);
  return md;
}
