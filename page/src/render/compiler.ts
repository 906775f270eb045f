import type MarkdownIt from 'markdown-it';
import type { Token } from 'markdown-it';
import { applyDensity, CLASSIC } from '../themes';
import type { DensityScale, Theme } from '../themes';
import { createParser } from './parser';
import { linkToFootnotes, prepareSource } from './source';
import { blankFrontMatter } from './frontMatter';
import type { CompileOptions, ImageMap, RenderedArticle, RenderEnv, Rule } from './compile/types';
import { buildStyles } from './compile/styles';
import type { Styles } from './compile/styles';
import { colourPieces, hasImageTag, hasTaskGlyph } from './compile/assemble';
import { blockRules, hrRules } from './compile/blocks';
import { listRules } from './compile/lists';
import { quoteRules } from './compile/quotes';
import { codeRules } from './compile/code';
import { tableRules } from './compile/tables';
import { inlineRules } from './compile/inline';
import { footnoteRules } from './compile/footnotes';
import { mathRules } from './compile/math';

// Every element carries its whole look in an inline style attribute: WeChat's
// editor drops classes and style sheets. The compiler's own rules write no
// line feeds, so the article is one long line of HTML.

export type { CompileOptions, FlowState, ImageMap, RenderedArticle, RenderEnv } from './compile/types';
export { css, escapeHtml, pxTimes } from './compile/css';
export { softBreak } from './compile/flow';
export { splitCodeLines } from './compile/code';

function installRules(md: MarkdownIt): void {
  const rules: Record<string, Rule> = {
    ...blockRules,
    ...hrRules,
    ...listRules,
    ...quoteRules,
    ...codeRules(md),
    ...tableRules,
    ...inlineRules,
    ...footnoteRules,
    ...mathRules,
  };
  for (const [name, rule] of Object.entries(rules)) {
    md.renderer.rules[name] = (tokens, idx, _options, env) => rule(tokens, idx, env as RenderEnv);
    ownRules.set(name, rule);
  }
}

// The same rules, called directly by the compile's renderer.
const ownRules = new Map<string, Rule>();

let parser: MarkdownIt | null = null;

const WRAPPER_CLOSE = '</section>';

/** The page's one parser, with every render rule replaced. Built on first use. */
export function sharedParser(): MarkdownIt {
  if (!parser) {
    parser = createParser();
    installRules(parser);
  }
  return parser;
}

// Rules whose output is made of the compiler's own text, theme values and
// numbers only: no task glyph can come from the article there, so their
// pieces are not searched for one (unless the theme itself holds a glyph).
const NO_ARTICLE_TEXT = new Set([
  'heading_open',
  'heading_close',
  'paragraph_open',
  'paragraph_close',
  'hr',
  'bullet_list_open',
  'bullet_list_close',
  'ordered_list_open',
  'ordered_list_close',
  'list_item_open',
  'list_item_close',
  'blockquote_close',
  'table_open',
  'thead_open',
  'thead_close',
  'tr_open',
  'th_open',
  'td_open',
  'strong_open',
  'strong_close',
  'em_open',
  'em_close',
  's_open',
  's_close',
  'mark_open',
  'mark_close',
  'link_close',
  'softbreak',
  'hardbreak',
  'footnote_ref',
  'footnote_block_open',
  'footnote_block_close',
  'footnote_open',
  'footnote_close',
  'footnote_anchor',
]);

interface Output {
  pieces: string[];
  /** Indexes of the pieces that hold a task glyph, in order. */
  glyphPieces: number[];
  /** Search every piece for glyphs (the theme has one). */
  searchAll: boolean;
  /** When asked for: where each top-level block starts (see `compileBlocks`). */
  blocks: BlockStart[] | null;
}

interface BlockStart {
  /** Index of the block's first piece. */
  piece: number;
  line: number;
  /** The block holds raw HTML from the article. */
  raw: boolean;
}

const RAW_HTML = new Set(['html_block', 'html_inline']);

interface TokenKind {
  own: Rule | undefined;
  noArticleText: boolean;
}

// Both facts about a token type, found with one look-up per token.
const kinds = new Map<string, TokenKind>();

/**
 * Renders tokens exactly as markdown-it's renderer does, but collects the
 * output as pieces instead of one string.
 */
function renderPieces(md: MarkdownIt, tokens: Token[], env: RenderEnv, out: Output, top = false): void {
  const renderer = md.renderer;
  const rules = renderer.rules;
  const pieces = out.pieces;
  const blocks = out.blocks;
  // Depth is counted from the tokens' nesting rather than read from their
  // level: plugins (footnotes) add tokens whose level says 0 inside a block.
  let depth = 0;
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i];
    if (blocks !== null) {
      if (top) {
        if (depth === 0 && t.nesting >= 0) {
          const line = t.map ? t.map[0] : blocks.length > 0 ? blocks[blocks.length - 1].line : 0;
          blocks.push({ piece: pieces.length, line, raw: false });
        }
        depth = Math.max(0, depth + t.nesting);
      }
      if (RAW_HTML.has(t.type) && blocks.length > 0) blocks[blocks.length - 1].raw = true;
    }
    if (t.type === 'inline') {
      renderPieces(md, t.children!, env, out);
      continue;
    }
    let kind = kinds.get(t.type);
    if (kind === undefined) {
      kind = { own: ownRules.get(t.type), noArticleText: NO_ARTICLE_TEXT.has(t.type) };
      kinds.set(t.type, kind);
    }
    let piece: string;
    if (kind.own !== undefined) {
      piece = kind.own(tokens, i, env);
    } else {
      const rule = rules[t.type];
      piece =
        rule !== undefined ? rule(tokens, i, md.options, env, renderer) : renderer.renderToken(tokens, i, md.options);
    }
    if ((out.searchAll || !kind.noArticleText) && hasTaskGlyph(piece)) out.glyphPieces.push(pieces.length);
    pieces.push(piece);
  }
}

interface Prepared {
  theme: Theme;
  styles: Styles;
  /** Whether any theme value holds a task glyph. */
  themeGlyph: boolean;
}

// Themes are never changed in place, so the scaled copy and its style strings
// can be kept per theme object and scale.
const preparedCache = new WeakMap<Theme, Map<string, Prepared>>();

function prepared(base: Theme, scale: DensityScale | null | undefined): Prepared {
  let byScale = preparedCache.get(base);
  if (!byScale) {
    byScale = new Map();
    preparedCache.set(base, byScale);
  }
  const key = scale ? scale.font + ',' + scale.line + ',' + scale.margin : '';
  let entry = byScale.get(key);
  if (!entry) {
    const theme = scale ? applyDensity(base, scale) : base;
    entry = { theme, styles: buildStyles(theme), themeGlyph: hasTaskGlyph(JSON.stringify(theme)) };
    byScale.set(key, entry);
  }
  return entry;
}

/**
 * Compiles one article with a theme (default "classic") into inline-styled
 * HTML. The density scale, when given, is applied to a copy of the theme.
 */
export function compile(
  markdown: string,
  theme?: Theme,
  images: ImageMap = {},
  scale?: DensityScale | null,
  options: CompileOptions = {},
): RenderedArticle {
  return run(markdown, theme, images, scale, options, null).article;
}

/** A top-level block of a compiled body: `body.slice(start, next block's start)`. */
export interface BodyBlock {
  start: number;
  /** 0-based source line of the block's first line. */
  line: number;
  /** Holds raw HTML from the article, which need not be balanced on its own. */
  raw: boolean;
}

/**
 * The same compile (byte for byte), with where each top-level block of the
 * body starts, so the preview can update only the blocks that changed.
 */
export function compileBlocks(
  markdown: string,
  theme?: Theme,
  images: ImageMap = {},
  scale?: DensityScale | null,
  options: CompileOptions = {},
): { article: RenderedArticle; blocks: BodyBlock[]; wrapperOpen: string } {
  const { article, blocks, pieces } = run(markdown, theme, images, scale, options, []);
  const out: BodyBlock[] = [];
  let offset = 0;
  let piece = 1;
  for (const b of blocks!) {
    for (; piece < b.piece; piece++) offset += pieces[piece].length;
    out.push({ start: offset, line: b.line, raw: b.raw });
  }
  return { article, blocks: out, wrapperOpen: pieces[0] };
}

function run(
  markdown: string,
  theme: Theme | undefined,
  images: ImageMap,
  scale: DensityScale | null | undefined,
  options: CompileOptions,
  blocks: BlockStart[] | null,
): { article: RenderedArticle; blocks: BlockStart[] | null; pieces: string[] } {
  const { theme: t, styles, themeGlyph } = prepared(theme ?? CLASSIC, scale);
  let text = blankFrontMatter(markdown);
  if (options.linkFootnotes) text = linkToFootnotes(text);
  text = prepareSource(text);
  const env: RenderEnv = {
    theme: t,
    images,
    flow: { section: 0, quotes: [], lists: [], row: 0, head: false, inlineP: 0 },
    footnote: false,
    styles,
    markers: options.previewMarkers !== false,
  };
  const md = sharedParser();
  const out: Output = { pieces: [styles.wrapperOpen], glyphPieces: [], searchAll: themeGlyph, blocks };
  renderPieces(md, md.parse(text, env), env, out, true);
  const pieces = out.pieces;
  if (out.glyphPieces.length > 0) colourPieces(pieces, 1, out.glyphPieces, styles);
  pieces.push(WRAPPER_CLOSE);
  // The article is copied into one flat string once; the body shares its characters.
  const html = pieces.join('');
  const body = html.slice(styles.wrapperOpen.length, html.length - WRAPPER_CLOSE.length);
  return { article: { body, html, hasImage: hasImageTag(body) }, blocks, pieces };
}
