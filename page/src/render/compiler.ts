import type MarkdownIt from 'markdown-it';
import type { Token } from 'markdown-it';
import { applyDensity, CLASSIC } from '../themes';
import type { CssMap, DensityScale, Theme } from '../themes';
import { highlightCode } from './highlight';
import { createParser } from './parser';
import { isRemote, lastSegment, linkToFootnotes, prepareSource, safeDecode } from './source';

// Every element carries its whole look in an inline style attribute: WeChat's
// editor drops classes and style sheets. The compiler's own rules write no
// line feeds, so the article is one long line of HTML.

/** Image name (workspace path or base name) → data URL. */
export type ImageMap = Readonly<Record<string, string>>;

export interface CompileOptions {
  linkFootnotes?: boolean;
}

export interface RenderedArticle {
  /** Article HTML without the wrapper (preview, long image). */
  body: string;
  /** `body` inside the article wrapper (copy, publishing). */
  html: string;
  hasImage: boolean;
}

interface QuoteEntry {
  tip: boolean;
  style: string;
  fontSize?: string;
}

interface ListEntry {
  ordered: boolean;
  n: number;
  task: boolean;
  own: boolean;
}

export interface FlowState {
  section: number;
  quotes: QuoteEntry[];
  lists: ListEntry[];
  row: number;
  head: boolean;
  inlineP: number;
}

export interface RenderEnv {
  theme: Theme;
  images: ImageMap;
  flow: FlowState;
  footnote: boolean;
  styles: Styles;
}

const ESCAPE_TEST = /[&<>"]/;
const ESCAPE_ALL = /[&<>"]/g;
const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

export function escapeHtml(s: string): string {
  return ESCAPE_TEST.test(s) ? s.replace(ESCAPE_ALL, (c) => ESCAPES[c]) : s;
}

type Decl = readonly [string, string] | false | undefined;

/**
 * Joins declarations as "name:value;name:value". `extra` entries replace a
 * declaration of the same name in place, or are appended.
 */
export function css(decls: readonly Decl[], extra?: CssMap): string {
  const list: [string, string][] = [];
  for (const d of decls) if (d) list.push([d[0], d[1]]);
  if (extra) {
    for (const [k, v] of Object.entries(extra)) {
      const at = list.findIndex((d) => d[0] === k);
      if (at >= 0) list[at][1] = v;
      else list.push([k, v]);
    }
  }
  let out = '';
  for (let i = 0; i < list.length; i++) out += (i ? ';' : '') + list[i][0] + ':' + list[i][1];
  return out;
}

const LEADING_NUMBER = /^\s*(-?(?:\d+(?:\.\d+)?|\.\d+))/;

/** A size times k, rounded to two decimals, in px; non-numeric sizes stay. */
export function pxTimes(size: string, k: number): string {
  const m = LEADING_NUMBER.exec(size);
  if (!m) return size;
  return String(Math.round(parseFloat(m[1]) * k * 100) / 100) + 'px';
}

/** Style strings that depend on the theme only, built once per compile. */
interface Styles {
  heading: Record<string, string>;
  topP: string;
  inlineP: string;
  nestedP: (pull: boolean, inline: boolean, noIndent: boolean) => string;
  list: (task: boolean, nested: boolean, bare: boolean) => string;
  li: string;
  callout: string;
  calloutTitle: string;
  quoteFontSize: string;
  quote: string;
  bracketOpen: string;
  bracketClose: string;
  bigMark: string;
  codeLine: string;
  pre: string;
  /** Rendered code lines by source, for this theme (unchanged blocks skip inlining and splitting). */
  codeBlocks: Map<string, string>;
  chrome: (lang: string) => string;
  hr: string;
  table: string;
  th: string;
  td: string;
  stripe: string;
  code: string;
  strong: string;
  del: string;
  mark: string;
  link: string;
  missing: string;
  captionBox: string;
  caption: string;
  imgInline: string;
  imgBlock: string;
  footRef: string;
  footBlock: string;
  footP: string;
  footNum: string;
  taskDone: string;
  taskOpen: string;
  /** Opening tag of the article wrapper. */
  wrapperOpen: string;
}

function buildStyles(t: Theme): Styles {
  const A = t.accent;
  const body = t.body;
  const q = t.quote;
  const c = t.callout;
  const cb = t.codeBlock;
  const tb = t.table;
  const tableStyle = tb.style ?? 'grid';
  const hrStyle = t.hr.style ?? 'line';
  const quoteStyle = q.style ?? 'bar';
  const quoteFontSize = pxTimes(body.fontSize, 1.14);
  const markSize = pxTimes(body.fontSize, 1.6);

  // Paragraphs in quotes and lists take the quote's size only in pull quotes,
  // whose size is fixed per theme, so a handful of variants covers them all.
  const nestedCache = new Map<number, string>();
  const nestedP = (pull: boolean, inline: boolean, noIndent: boolean): string => {
    const key = (+pull << 2) | (+inline << 1) | +noIndent;
    let s = nestedCache.get(key);
    if (s === undefined) {
      s = css([
        ['font-family', body.font],
        ['font-size', pull ? quoteFontSize : body.fontSize],
        ['line-height', body.lineHeight],
        ['color', 'inherit'],
        ['margin', '0'],
        inline && ['display', 'inline'],
        noIndent && ['text-indent', '0'],
        pull && ['text-align', 'center'],
      ]);
      nestedCache.set(key, s);
    }
    return s;
  };

  const listCache = new Map<string, string>();
  const list = (task: boolean, nested: boolean, bare: boolean): string => {
    const key = `${+task}${+nested}${+bare}`;
    let s = listCache.get(key);
    if (s === undefined) {
      s = css([
        ['font-family', body.font],
        ['font-size', body.fontSize],
        ['line-height', body.lineHeight],
        ['color', body.color],
        ['padding-left', task ? '8px' : t.listPaddingLeft],
        ['margin', nested ? '0' : '0 0 ' + t.pMargin],
        bare && ['list-style', 'none'],
      ]);
      listCache.set(key, s);
    }
    return s;
  };

  let quoteShape: Decl[];
  switch (quoteStyle) {
    case 'card':
      quoteShape = [
        ['background', q.background],
        ['border-radius', q.borderRadius],
        ['padding', q.padding],
      ];
      break;
    case 'bracket':
      quoteShape = [['padding', '0 4px']];
      break;
    case 'pull':
      quoteShape = [
        ['border-top', '2px solid ' + A],
        ['border-bottom', '2px solid ' + A],
        ['padding', '18px 4px'],
        ['text-align', 'center'],
        ['font-size', quoteFontSize],
      ];
      break;
    default:
      quoteShape = [
        ['border-left', q.borderLeft],
        ['background', q.background],
        ['border-radius', q.borderRadius],
        ['padding', q.padding],
      ];
  }

  let hr: string;
  if (hrStyle === 'glyph') {
    hr = css([
      ['margin', t.hr.margin],
      ['text-align', 'center'],
      ['color', A],
      ['font-size', pxTimes(body.fontSize, 1.05)],
      ['letter-spacing', '0.5em'],
      ['padding-left', '0.5em'],
      ['line-height', '1'],
    ]);
  } else {
    const width = t.hr.width;
    const full = width === undefined || width === '100%';
    const border = hrStyle === 'line' ? 'solid' : hrStyle;
    hr = css([
      ['border', 'none'],
      ['border-top', (hrStyle === 'double' ? '3px' : '1px') + ' ' + border + ' ' + t.hr.color],
      ['margin', full ? t.hr.margin : t.hr.margin.trim().split(/\s+/)[0] + ' auto'],
      !full && ['width', width],
    ]);
  }

  const cellRule = (header: boolean): Decl[] =>
    tableStyle === 'minimal' || tableStyle === 'striped'
      ? [
          ['border', 'none'],
          ['border-bottom', (header ? '2px' : '1px') + ' solid ' + tb.borderColor],
        ]
      : [['border', '1px solid ' + tb.borderColor]];

  const langBadge = (lang: string) =>
    '<span style="' +
    css([
      ['display', 'block'],
      ['text-align', 'right'],
      ['font-family', t.mono],
      ['font-size', '11px'],
      ['letter-spacing', '0.12em'],
      ['color', Object.hasOwn(t.codePalette, 'hljs-comment') ? t.codePalette['hljs-comment'] : cb.color],
      ['margin-bottom', '8px'],
    ]) +
    '">' +
    escapeHtml(lang.toUpperCase()) +
    '</span>';
  const dots =
    '<span style="display:block;line-height:1;margin-bottom:12px">' +
    '<span style="color:#ff5f56">●</span>' +
    '<span style="color:#ffbd2e;margin-left:7px">●</span>' +
    '<span style="color:#27c93f;margin-left:7px">●</span>' +
    '</span>';
  const chromeKind = cb.chrome ?? 'none';
  const chrome = (lang: string): string =>
    chromeKind === 'dots' ? dots : chromeKind === 'lang' && lang ? langBadge(lang) : '';

  const markSpan = (extra: Decl[]) =>
    css([['display', 'block'], ['color', A], ['font-size', markSize], ['line-height', '1'], ...extra]);

  return {
    heading: {},
    topP: css([
      ['font-family', body.font],
      ['font-size', body.fontSize],
      ['line-height', body.lineHeight],
      ['color', body.color],
      ['margin', '0 0 ' + t.pMargin],
      body.indent === true && ['text-indent', '2em'],
      body.align === 'justify' && ['text-align', 'justify'],
    ]),
    inlineP: css([
      ['font-family', body.font],
      ['font-size', body.fontSize],
      ['line-height', body.lineHeight],
      ['color', 'inherit'],
      ['margin', '0'],
      ['display', 'inline'],
    ]),
    nestedP,
    list,
    li: css([['margin', t.listItemMargin]]),
    codeBlocks: new Map(),
    callout: css(
      [
        ['border-left', c.borderLeft],
        ['background', c.background],
        ['color', c.color],
        ['border-radius', c.borderRadius],
        ['padding', c.padding],
        ['margin', c.margin],
      ],
      c.extra,
    ),
    calloutTitle: css([
      ['display', 'block'],
      ['font-weight', '700'],
      ['color', c.badgeColor ?? A],
      ['margin-bottom', '8px'],
    ]),
    quoteFontSize,
    quote: css(
      [...quoteShape, ['color', q.color], ['margin', q.margin], q.fontStyle !== undefined && ['font-style', q.fontStyle]],
      q.extra,
    ),
    bracketOpen: markSpan([['margin-bottom', '4px']]),
    bracketClose: markSpan([
      ['text-align', 'right'],
      ['margin-top', '4px'],
    ]),
    bigMark: css([
      ['font-family', 'Georgia, serif'],
      ['font-size', '26px'],
      ['line-height', '0'],
      ['color', A],
      ['margin-right', '6px'],
      ['vertical-align', '-4px'],
    ]),
    codeLine: css([
      ['display', 'block'],
      ['font-family', t.mono],
      ['font-size', cb.fontSize],
      ['line-height', cb.lineHeight],
      ['color', 'inherit'],
      ['white-space', 'pre'],
    ]),
    pre: css(
      [
        ['background', cb.background],
        ['color', cb.color],
        ['border-radius', cb.borderRadius],
        ['padding', cb.padding],
        ['overflow-x', 'auto'],
        ['margin', '0 0 ' + t.pMargin],
        ['font-family', t.mono],
        ['font-size', cb.fontSize],
        ['line-height', cb.lineHeight],
      ],
      cb.extra,
    ),
    chrome,
    hr,
    table: css([
      ['font-family', body.font],
      ['font-size', tb.fontSize],
      ['line-height', body.lineHeight],
      ['color', body.color],
      ['border-collapse', 'collapse'],
      ['width', '100%'],
      ['margin', '0 0 ' + t.pMargin],
    ]),
    th: css([
      ...cellRule(true),
      ['padding', tb.cellPadding],
      ['text-align', 'left'],
      ['font-weight', '700'],
      tableStyle !== 'minimal' && ['background', tb.headBg],
      ['color', tableStyle === 'minimal' ? t.heading.color : tb.headColor],
    ]),
    td: css([...cellRule(false), ['padding', tb.cellPadding]]),
    stripe: tableStyle === 'striped' ? css([['background', tb.stripeBg ?? tb.headBg]]) : '',
    code: css(
      [
        ['background', t.code.background],
        ['color', t.code.color],
        ['border-radius', t.code.borderRadius],
        ['padding', t.code.padding],
        ['font-family', t.mono],
        ['font-size', t.code.fontSize],
      ],
      t.code.extra,
    ),
    strong: css([
      ['font-weight', '700'],
      ['color', t.strongColor],
    ]),
    del: css([['color', t.delColor]]),
    mark: css([
      ['background', t.mark.background],
      ['color', t.mark.color],
      ['border-radius', t.mark.borderRadius],
      ['padding', t.mark.padding],
    ]),
    link: css([
      ['color', t.link.color],
      ['text-decoration', t.link.textDecoration],
      ['word-break', 'break-all'],
    ]),
    missing: css([
      ['display', 'block'],
      ['border', '1px dashed ' + t.hr.color],
      ['border-radius', '8px'],
      ['padding', '12px 14px'],
      ['color', t.footnote.textColor],
      ['font-size', '13px'],
      ['margin', t.img.margin],
    ]),
    captionBox: css([
      ['display', 'block'],
      ['margin', t.img.margin],
      ['text-align', 'center'],
    ]),
    caption: css([
      ['display', 'block'],
      ['margin-top', '8px'],
      ['font-size', t.footnote.textSize],
      ['line-height', '1.6'],
      ['color', t.footnote.textColor],
    ]),
    imgInline: css([
      ['max-width', '100%'],
      ['border-radius', t.img.borderRadius],
      ['display', 'inline-block'],
      ['vertical-align', 'middle'],
      t.img.frame !== undefined && ['border', t.img.frame],
    ]),
    imgBlock: css([
      ['max-width', '100%'],
      ['border-radius', t.img.borderRadius],
      ['display', 'block'],
      ['margin', t.img.caption === true ? '0 auto' : t.img.margin],
      t.img.frame !== undefined && ['border', t.img.frame],
    ]),
    footRef: css([
      ['font-size', '0.72em'],
      ['line-height', '1'],
      ['color', t.footnote.refColor],
    ]),
    footBlock: css([
      ['margin-top', '36px'],
      ['padding-top', '14px'],
      ['border-top', '1px solid ' + t.footnote.blockBorder],
    ]),
    footP: css([
      ['margin', '3px 0'],
      ['font-size', t.footnote.textSize],
      ['line-height', '1.6'],
      ['color', t.footnote.textColor],
    ]),
    footNum: css([
      ['color', t.footnote.numColor],
      ['font-weight', '700'],
      ['margin-right', '4px'],
    ]),
    taskDone: '<span style="color:' + A + ';font-weight:700">☑</span>',
    taskOpen: '<span style="color:' + t.delColor + ';font-weight:400">☐</span>',
    wrapperOpen:
      '<section style="' +
      css([
        ['font-family', body.font],
        ['font-size', body.fontSize],
        ['line-height', body.lineHeight],
        ['color', body.color],
        ['word-break', 'break-word'],
        body.bg !== undefined && ['background', body.bg],
        body.bg !== undefined && ['padding', '24px 16px'],
      ]) +
      '">',
  };
}

function headingStyle(env: RenderEnv, tag: string, first: boolean): string {
  const key = first ? tag + '^' : tag;
  const cached = env.styles.heading[key];
  if (cached !== undefined) return cached;
  const t = env.theme;
  const h = t.heading;
  const A = t.accent;
  const decor = h.decor ?? 'none';
  const sizes = t.headingSizes as unknown as Record<string, string | undefined>;
  let decorDecls: Decl[] = [];
  switch (decor) {
    case 'accent-bar':
      if (!first)
        decorDecls = [
          ['border-top', '3px solid ' + A],
          ['padding-top', '10px'],
        ];
      break;
    case 'underline':
      decorDecls = [
        ['border-bottom', '2px solid ' + A],
        ['padding-bottom', '6px'],
      ];
      break;
    case 'rule':
      decorDecls = [
        ['border-bottom', '3px solid ' + A],
        ['padding-bottom', '8px'],
        ['display', 'inline-block'],
      ];
      break;
    case 'band':
      decorDecls = [
        ['background', t.accentSoft ?? 'rgba(217,119,87,.12)'],
        ['padding', '4px 10px'],
        ['border-radius', '6px'],
      ];
      break;
    case 'left-bar':
      decorDecls = [
        ['border-left', '4px solid ' + A],
        ['padding-left', '12px'],
      ];
      break;
    case 'boxed':
      decorDecls = [
        ['border', '2px solid ' + A],
        ['padding', '6px 14px'],
        ['border-radius', '4px'],
        ['display', 'inline-block'],
      ];
      break;
  }
  const style = css([
    ['font-family', h.font],
    ['font-weight', h.fontWeight],
    ['color', h.color],
    ['font-size', sizes[tag] ?? t.headingSizes.h3],
    ['line-height', h.lineHeight],
    ['margin-top', first ? '0' : h.marginTop],
    ['margin-bottom', h.marginBottom],
    h.letterSpacing !== undefined && ['letter-spacing', h.letterSpacing],
    (h.align === 'center' || decor === 'center-rule') && ['text-align', 'center'],
    ...decorDecls,
  ]);
  env.styles.heading[key] = style;
  return style;
}

function dataLine(t: Token): string {
  return t.map ? ' data-line="' + t.map[0] + '"' : '';
}

function top<T>(stack: T[]): T | undefined {
  return stack[stack.length - 1];
}

/** Whether a list's first inline text starts with a task glyph. */
function isTaskList(tokens: Token[], idx: number, closeType: string): boolean {
  const end = Math.min(tokens.length, idx + 8);
  for (let j = idx + 1; j < end; j++) {
    const t = tokens[j];
    if (t.type === closeType) break;
    if (t.type === 'inline' && (t.content.startsWith('☑') || t.content.startsWith('☐'))) return true;
  }
  return false;
}

function isCjk(cp: number): boolean {
  return (
    cp === 0x2014 ||
    cp === 0x2018 ||
    cp === 0x2019 ||
    cp === 0x201c ||
    cp === 0x201d ||
    cp === 0x2026 ||
    (cp >= 0x3000 && cp <= 0x303f) ||
    (cp >= 0x3400 && cp <= 0x4dbf) ||
    (cp >= 0x4e00 && cp <= 0x9fff) ||
    (cp >= 0xf900 && cp <= 0xfaff) ||
    (cp >= 0xff00 && cp <= 0xffef)
  );
}

const hasText = (t: Token) => (t.type === 'text' || t.type === 'code_inline') && /\S/.test(t.content);

/** Chinese lines join with nothing, other lines with one space; a line starting with a colon joins tight. */
export function softBreak(tokens: Token[], idx: number): string {
  let next: number | undefined;
  for (let j = idx + 1; j < tokens.length; j++) {
    if (hasText(tokens[j])) {
      next = tokens[j].content.trimStart().codePointAt(0);
      break;
    }
  }
  if (next === 0x3a || next === 0xff1a) return '';
  if (next === undefined || !isCjk(next)) return ' ';
  for (let j = idx - 1; j >= 0; j--) {
    if (hasText(tokens[j])) {
      const s = tokens[j].content.trimEnd();
      const last = s.codePointAt(s.length - 1);
      // A trailing astral character leaves a low surrogate at the end.
      const cp = last !== undefined && last >= 0xdc00 && last <= 0xdfff ? s.codePointAt(s.length - 2) : last;
      return cp !== undefined && isCjk(cp) ? '' : ' ';
    }
  }
  return ' ';
}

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

function renderImage(tokens: Token[], idx: number, env: RenderEnv): string {
  const t = tokens[idx];
  const S = env.styles;
  const embed = t.type === 'obsidian_embed';
  const raw: string = embed ? (t.meta?.name ?? t.content) : (t.attrGet('src') ?? '');
  const title = embed ? null : t.attrGet('title');
  const altText = embed ? raw : t.content;
  const remote = !embed && isRemote(raw);
  const src = remote ? raw : lookupImage(env.images, raw, embed);
  if (src === undefined) {
    if (raw === '') return '';
    const name = embed ? raw : safeDecode(raw);
    return '<span style="' + S.missing + '">' + escapeHtml(name) + ' — ' + MISSING_TEXT + '</span>';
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
    (block ? S.imgBlock : S.imgInline) +
    '" />';
  if (!block || env.theme.img.caption !== true) return img;
  const caption = title !== null && title.trim() !== '' ? title.trim() : altText.trim();
  if (caption === '') return img;
  return (
    '<span style="' +
    S.captionBox +
    '">' +
    img +
    '<span style="' +
    S.caption +
    '">' +
    escapeHtml(caption) +
    '</span></span>'
  );
}

const SPAN_CLASS_RE = /<span\s+class="([^"]*)"[^>]*>/g;

/** Turns highlight.js class spans into inline colours from the theme palette. */
function inlinePalette(html: string, palette: Record<string, string>): string {
  return html.replace(SPAN_CLASS_RE, (_tag, classes: string) => {
    for (const cls of classes.split(/\s+/)) {
      if (cls && Object.hasOwn(palette, cls)) return '<span style="color:' + palette[cls] + '">';
    }
    return '<span>';
  });
}

const LINE_TOKEN_RE = /<span\b[^>]*>|<\/span>|\n/g;
const TAG_RE = /<[^>]*>/g;
const VISIBLE_RE = /[^ \t\r]/;

function hasVisible(line: string): boolean {
  return VISIBLE_RE.test(line.indexOf('<') < 0 ? line : line.replace(TAG_RE, ''));
}

/**
 * Cuts highlighted HTML into lines, reopening at each line start the spans
 * still open from earlier lines and closing them at its end, so every line
 * stays coloured when lines become separate elements.
 */
export function splitCodeLines(html: string): string[] {
  const lines: string[] = [];
  const open: string[] = [];
  let line = '';
  let last = 0;
  LINE_TOKEN_RE.lastIndex = 0;
  for (let m = LINE_TOKEN_RE.exec(html); m; m = LINE_TOKEN_RE.exec(html)) {
    const tok = m[0];
    if (tok === '\n') {
      line += html.slice(last, m.index);
      lines.push(hasVisible(line) ? line + '</span>'.repeat(open.length) : '&nbsp;');
      line = open.join('');
      last = m.index + 1;
    } else if (tok === '</span>') {
      open.pop();
    } else {
      open.push(tok);
    }
  }
  const rest = html.slice(last);
  if (rest !== '' && (hasVisible(rest) || lines.length === 0)) {
    line += rest;
    lines.push(hasVisible(line) ? line + '</span>'.repeat(open.length) : '&nbsp;');
  }
  return lines;
}

const CODE_BLOCK_LIMIT = 128;

function renderCode(content: string, lang: string, t: Token, env: RenderEnv): string {
  const S = env.styles;
  const highlighted = lang ? highlightCode(content, lang) : null;
  // Highlighted HTML already carries language and code; plain code is keyed by its text.
  const key = highlighted === null ? '\0' + content : highlighted;
  let lines = S.codeBlocks.get(key);
  if (lines === undefined) {
    const html = highlighted === null ? escapeHtml(content) : inlinePalette(highlighted, env.theme.codePalette);
    const open = '<code style="' + S.codeLine + '">';
    lines = '';
    for (const line of splitCodeLines(html)) lines += open + line + '</code>';
    S.codeBlocks.set(key, lines);
    if (S.codeBlocks.size > CODE_BLOCK_LIMIT) S.codeBlocks.delete(S.codeBlocks.keys().next().value as string);
  }
  return '<pre' + dataLine(t) + ' style="' + S.pre + '">' + S.chrome(lang) + lines + '</pre>';
}

type Rule = (tokens: Token[], idx: number, env: RenderEnv) => string;

function installRules(md: MarkdownIt): void {
  const unescapeAll = md.utils.unescapeAll;
  const rules: Record<string, Rule> = {
    heading_open(tokens, idx, env) {
      const t = tokens[idx];
      const theme = env.theme;
      const decor = theme.heading.decor ?? 'none';
      let out = '<' + t.tag + dataLine(t) + ' style="' + headingStyle(env, t.tag, idx === 0) + '">';
      if (decor === 'numbered' && t.tag === 'h2') {
        env.flow.section++;
        out +=
          '<span style="color:' +
          theme.accent +
          ';font-weight:700;margin-right:10px;letter-spacing:0.02em">' +
          String(env.flow.section).padStart(2, '0') +
          '</span>';
      } else if (decor === 'marker') {
        out +=
          '<span style="color:' +
          theme.accent +
          ';margin-right:8px">' +
          escapeHtml(theme.heading.markerGlyph ?? '▍') +
          '</span>';
      } else if (decor === 'center-rule') {
        out += '<span style="display:inline-block;border-bottom:2px solid ' + theme.accent + ';padding-bottom:7px">';
      }
      return out;
    },
    heading_close(tokens, idx, env) {
      return (env.theme.heading.decor === 'center-rule' ? '</span>' : '') + '</' + tokens[idx].tag + '>';
    },

    paragraph_open(tokens, idx, env) {
      if (env.footnote) return '';
      const t = tokens[idx];
      const flow = env.flow;
      const list = top(flow.lists);
      const own = list !== undefined && list.own;
      const firstInItem = idx > 0 && tokens[idx - 1].type === 'list_item_open';
      if (t.hidden) {
        if (own && firstInItem) {
          flow.inlineP++;
          return '<p style="' + env.styles.inlineP + '">';
        }
        return '';
      }
      if (flow.quotes.length > 0 || flow.lists.length > 0) {
        const quote = top(flow.quotes);
        const pull = quote !== undefined && quote.style === 'pull';
        return '<p' + dataLine(t) + ' style="' + env.styles.nestedP(pull, own && firstInItem, own && !firstInItem) + '">';
      }
      return '<p' + dataLine(t) + ' style="' + env.styles.topP + '">';
    },
    paragraph_close(tokens, idx, env) {
      if (env.footnote) return '';
      if (tokens[idx].hidden) {
        if (env.flow.inlineP > 0) {
          env.flow.inlineP--;
          return '</p>';
        }
        return '';
      }
      return '</p>';
    },

    bullet_list_open: (tokens, idx, env) => openList(tokens, idx, env, false),
    ordered_list_open: (tokens, idx, env) => openList(tokens, idx, env, true),
    bullet_list_close(_tokens, _idx, env) {
      env.flow.lists.pop();
      return '</ul>';
    },
    ordered_list_close(_tokens, _idx, env) {
      env.flow.lists.pop();
      return '</ol>';
    },
    list_item_open(tokens, idx, env) {
      const t = tokens[idx];
      const list = top(env.flow.lists);
      if (list === undefined || !list.own) return '<li' + dataLine(t) + ' style="' + env.styles.li + '">';
      const theme = env.theme;
      const pill = list.ordered && theme.list.ordered === 'pill';
      const width = pill ? '2em' : list.ordered ? '1.8em' : '1.4em';
      const color = theme.list.bulletColor ?? theme.accent;
      let label: string;
      if (list.ordered) {
        list.n++;
        label = pill
          ? '<span style="display:inline-block;min-width:1.35em;text-align:center;border-radius:999px;background:' +
            color +
            ';color:' +
            (theme.body.bg ?? '#ffffff') +
            ';font-size:0.8em;font-weight:700;padding:0.1em 0;vertical-align:0.06em">' +
            list.n +
            '</span>'
          : escapeHtml(String(list.n)) + '.';
      } else {
        label = escapeHtml(theme.list.bullet ?? '•');
      }
      return (
        '<li' +
        dataLine(t) +
        ' style="margin:' +
        theme.listItemMargin +
        ';text-indent:-' +
        width +
        '"><span style="' +
        css([
          ['display', 'inline-block'],
          ['width', width],
          ['text-indent', '0'],
          ['color', pill ? 'inherit' : color],
          list.ordered && !pill && ['font-weight', '700'],
        ]) +
        '">' +
        label +
        '</span>'
      );
    },
    list_item_close: () => '</li>',

    blockquote_open(tokens, idx, env) {
      const t = tokens[idx];
      const S = env.styles;
      const theme = env.theme;
      if (t.meta?.tip) {
        env.flow.quotes.push({ tip: true, style: 'bar' });
        const title: string | undefined = t.meta.title;
        return (
          '<blockquote data-tip' +
          dataLine(t) +
          ' style="' +
          S.callout +
          '">' +
          (title ? '<span style="' + S.calloutTitle + '">' + escapeHtml(title) + '</span>' : '')
        );
      }
      const style = theme.quote.style ?? 'bar';
      env.flow.quotes.push({ tip: false, style, fontSize: S.quoteFontSize });
      let out = '<blockquote' + dataLine(t) + ' style="' + S.quote + '">';
      const marks = theme.quote.markGlyph ?? (style === 'bracket' ? '「」' : '“');
      if (style === 'bracket') {
        out += '<span style="' + S.bracketOpen + '">' + escapeHtml(Array.from(marks)[0] ?? '') + '</span>';
      } else if (theme.quote.bigMark === true) {
        out += '<span style="' + S.bigMark + '">' + escapeHtml(Array.from(marks)[0] ?? '') + '</span>';
      }
      return out;
    },
    blockquote_close(_tokens, _idx, env) {
      const quote = env.flow.quotes.pop();
      if (quote && !quote.tip && quote.style === 'bracket') {
        const marks = Array.from(env.theme.quote.markGlyph ?? '「」');
        return (
          '<span style="' + env.styles.bracketClose + '">' + escapeHtml(marks[marks.length - 1] ?? '') + '</span></blockquote>'
        );
      }
      return '</blockquote>';
    },

    fence(tokens, idx, env) {
      const t = tokens[idx];
      const info = t.info ? unescapeAll(t.info).trim() : '';
      const lang = info ? info.split(/\s+/)[0] : '';
      return renderCode(t.content, lang, t, env);
    },
    code_block(tokens, idx, env) {
      return renderCode(tokens[idx].content, '', tokens[idx], env);
    },

    hr(_tokens, _idx, env) {
      const theme = env.theme;
      if ((theme.hr.style ?? 'line') === 'glyph') {
        return '<p style="' + env.styles.hr + '">' + escapeHtml(theme.hr.glyph ?? '❋') + '</p>';
      }
      return '<hr style="' + env.styles.hr + '" />';
    },

    table_open(_tokens, _idx, env) {
      env.flow.row = 0;
      env.flow.head = false;
      return '<table style="' + env.styles.table + '">';
    },
    thead_open(_tokens, _idx, env) {
      env.flow.head = true;
      return '<thead>';
    },
    thead_close(_tokens, _idx, env) {
      env.flow.head = false;
      return '</thead>';
    },
    tr_open(_tokens, _idx, env) {
      const flow = env.flow;
      if (flow.head) return '<tr>';
      flow.row++;
      return env.styles.stripe && flow.row % 2 === 0 ? '<tr style="' + env.styles.stripe + '">' : '<tr>';
    },
    th_open: (_tokens, _idx, env) => '<th style="' + env.styles.th + '">',
    td_open: (_tokens, _idx, env) => '<td style="' + env.styles.td + '">',

    code_inline: (tokens, idx, env) =>
      '<code style="' + env.styles.code + '">' + escapeHtml(tokens[idx].content) + '</code>',
    strong_open: (_tokens, _idx, env) => '<strong style="' + env.styles.strong + '">',
    strong_close: () => '</strong>',
    em_open: () => '<em style="font-style: italic;">',
    em_close: () => '</em>',
    s_open: (_tokens, _idx, env) => '<del style="' + env.styles.del + '">',
    s_close: () => '</del>',
    mark_open: (_tokens, _idx, env) => '<mark style="' + env.styles.mark + '">',
    mark_close: () => '</mark>',
    link_open: (tokens, idx, env) =>
      '<a href="' +
      escapeHtml(tokens[idx].attrGet('href') ?? '') +
      '" target="_blank" rel="noopener noreferrer" style="' +
      env.styles.link +
      '">',
    link_close: () => '</a>',
    softbreak: (tokens, idx) => softBreak(tokens, idx),
    hardbreak: () => '<br>',
    image: (tokens, idx, env) => renderImage(tokens, idx, env),
    obsidian_embed: (tokens, idx, env) => renderImage(tokens, idx, env),

    footnote_ref: (tokens, idx, env) =>
      '<sup style="' + env.styles.footRef + '">[' + (tokens[idx].meta.id + 1) + ']</sup>',
    footnote_block_open: (_tokens, _idx, env) => '<section style="' + env.styles.footBlock + '">',
    footnote_block_close: () => '</section>',
    footnote_open(tokens, idx, env) {
      env.footnote = true;
      return (
        '<p style="' +
        env.styles.footP +
        '"><span style="' +
        env.styles.footNum +
        '">[' +
        (tokens[idx].meta.id + 1) +
        ']</span> '
      );
    },
    footnote_close(_tokens, _idx, env) {
      env.footnote = false;
      return '</p>';
    },
    footnote_anchor: () => '',
  };

  for (const [name, rule] of Object.entries(rules)) {
    md.renderer.rules[name] = (tokens, idx, _options, env) => rule(tokens, idx, env as RenderEnv);
  }
}

function openList(tokens: Token[], idx: number, env: RenderEnv, ordered: boolean): string {
  const t = tokens[idx];
  const theme = env.theme;
  const flow = env.flow;
  const task = isTaskList(tokens, idx, ordered ? 'ordered_list_close' : 'bullet_list_close');
  const own =
    !task && (ordered ? theme.list.ordered !== undefined && theme.list.ordered !== 'plain' : theme.list.bullet !== undefined);
  let start = 1;
  if (ordered) {
    const n = parseInt(String(t.attrGet('start') ?? '1'), 10);
    start = Number.isFinite(n) ? n : 1;
  }
  const nested = flow.lists.length > 0 || flow.quotes.length > 0;
  flow.lists.push({ ordered, n: start - 1, task, own });
  const startAttr = ordered && !own && start !== 1 ? ' start="' + start + '"' : '';
  return (ordered ? '<ol' : '<ul') + startAttr + ' style="' + env.styles.list(task, nested, task || own) + '">';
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
    out.push(rule !== undefined ? rule(tokens, i, md.options, env, renderer) : renderer.renderToken(tokens, i, md.options));
  }
}

const DONE = '☑';
const OPEN = '☐';
const IMG_TAG_RE = /<img\s/i;
// A match is five characters long, so one that straddles pieces starts within
// the last four characters before a piece.
const IMG_TAG_LENGTH = 5;

/** Whether a string ends inside a tag, or undefined when it holds no "<" or ">". */
function endsInTag(s: string): boolean | undefined {
  const lt = s.lastIndexOf('<');
  const gt = s.lastIndexOf('>');
  return lt === gt ? undefined : lt > gt;
}

/**
 * Colours the task glyphs of one piece. A glyph inside a tag (an alt or title
 * text) is left alone: a span there would break the attribute. `inTag` tells
 * whether the output before this piece ends inside a tag.
 */
function colourTaskGlyphs(piece: string, inTag: boolean, S: Styles): string {
  let out = '';
  let last = 0;
  for (let at = 0; at < piece.length; at++) {
    const c = piece[at];
    if (c !== DONE && c !== OPEN) continue;
    const lt = piece.lastIndexOf('<', at);
    const gt = piece.lastIndexOf('>', at);
    if (lt === gt ? !inTag : lt < gt) {
      out += piece.slice(last, at) + (c === DONE ? S.taskDone : S.taskOpen);
      last = at + 1;
    }
  }
  return last === 0 ? piece : out + piece.slice(last);
}

/**
 * Joins the rendered pieces into the body, colouring task glyphs, and tells
 * whether the body has an image. Both tests look across piece boundaries as
 * on one string, but the body itself is never flattened here: the caller's
 * use of it flattens it once anyway.
 */
function assembleBody(pieces: string[], S: Styles): { body: string; hasImage: boolean } {
  let body = '';
  let hasImage = false;
  let tail = '';
  // Whether the output ends inside a tag, as of the end of piece `known`.
  let known = -1;
  let inTag = false;
  for (let k = 0; k < pieces.length; k++) {
    const piece = pieces[k];
    if (!hasImage) {
      hasImage = IMG_TAG_RE.test(piece) || (tail !== '' && IMG_TAG_RE.test(tail + piece.slice(0, IMG_TAG_LENGTH - 1)));
      tail = (piece.length >= IMG_TAG_LENGTH - 1 ? piece : tail + piece).slice(1 - IMG_TAG_LENGTH);
    }
    if (!piece.includes(DONE) && !piece.includes(OPEN)) {
      body += piece;
      continue;
    }
    // The tag state is only needed here, so it is caught up lazily: the
    // latest piece with a "<" or ">" decides.
    for (let j = k - 1; j > known; j--) {
      const state = endsInTag(pieces[j]);
      if (state !== undefined) {
        inTag = state;
        break;
      }
    }
    body += colourTaskGlyphs(piece, inTag, S);
    inTag = endsInTag(piece) ?? inTag;
    known = k;
  }
  return { body, hasImage };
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

