import type MarkdownIt from 'markdown-it';
import type { Token } from 'markdown-it';
import { applyDensity, CLASSIC } from '../themes';
import type { DensityScale, Theme } from '../themes';
import { createParser } from './parser';
import { linkToFootnotes, prepareSource } from './source';
import type { CompileOptions, ImageMap, RenderedArticle, RenderEnv, Rule } from './compile/types';
import { buildStyles } from './compile/styles';
import type { Styles } from './compile/styles';
import { assembleBody } from './compile/assemble';
import { blockRules, hrRules } from './compile/blocks';
import { listRules } from './compile/lists';
import { quoteRules } from './compile/quotes';
import { codeRules } from './compile/code';
import { tableRules } from './compile/tables';
import { inlineRules } from './compile/inline';
import { footnoteRules } from './compile/footnotes';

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
  };
  for (const [name, rule] of Object.entries(rules)) {
    md.renderer.rules[name] = (tokens, idx, _options, env) => rule(tokens, idx, env as RenderEnv);
  }
}

let parser: MarkdownIt | null = null;

/** The page's one parser, with every render rule replaced. Built on first use. */
export function sharedParser(): MarkdownIt {
  if (!parser) {
    parser = createParser();
    installRules(parser);
  }
  return parser;
}

/**
 * Renders tokens exactly as markdown-it's renderer does, but collects the
 * output as pieces instead of one string.
 */
function renderPieces(md: MarkdownIt, tokens: Token[], env: RenderEnv, out: string[]): void {
  const renderer = md.renderer;
  const rules = renderer.rules;
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i];
    if (t.type === 'inline') {
      renderPieces(md, t.children!, env, out);
      continue;
    }
    const rule = rules[t.type];
    out.push(
      rule !== undefined ? rule(tokens, i, md.options, env, renderer) : renderer.renderToken(tokens, i, md.options),
    );
  }
}

interface Prepared {
  theme: Theme;
  styles: Styles;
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
    entry = { theme, styles: buildStyles(theme) };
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
  const { theme: t, styles } = prepared(theme ?? CLASSIC, scale);
  let text = options.linkFootnotes ? linkToFootnotes(markdown) : markdown;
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
  const pieces: string[] = [];
  renderPieces(md, md.parse(text, env), env, pieces);
  const { body, hasImage } = assembleBody(pieces, styles);
  return {
    body,
    html: styles.wrapperOpen + body + '</section>',
    hasImage,
  };
}
