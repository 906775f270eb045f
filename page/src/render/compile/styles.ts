import type { Theme } from '../../themes';
import { css, escapeHtml, pxTimes } from './css';
import type { Decl } from './css';

/** Style strings that depend on the theme only, built once per compile. */
export interface Styles {
  heading: Record<string, string>;
  topP: string;
  inlineP: string;
  nestedP: (pull: boolean, inline: boolean, noIndent: boolean) => string;
  list: (task: boolean, nested: boolean, bare: boolean) => string;
  li: string;
  /** Drawn list marker styles by variant (ordered, pill); width and colour follow from those and the theme. */
  listMarkers: (string | undefined)[];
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
  /** Whole opening tags that never vary within a theme, and the tail of a top-level paragraph's. */
  tags: {
    th: string;
    td: string;
    strong: string;
    del: string;
    mark: string;
    code: string;
    footBlock: string;
    topPTail: string;
  };
}

/** Paragraphs and lists: body text at the top level, inside quotes and lists, and list boxes. */
function paragraphStyles(
  t: Theme,
  quoteFontSize: string,
): Pick<Styles, 'topP' | 'inlineP' | 'nestedP' | 'list' | 'li'> {
  const body = t.body;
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

  return {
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
  };
}

/** Quotes in their four shapes, their drawn marks, and callouts. */
function quoteStyles(
  t: Theme,
  quoteFontSize: string,
): Pick<Styles, 'callout' | 'calloutTitle' | 'quoteFontSize' | 'quote' | 'bracketOpen' | 'bracketClose' | 'bigMark'> {
  const A = t.accent;
  const q = t.quote;
  const c = t.callout;
  const quoteStyle = q.style ?? 'bar';
  const markSize = pxTimes(t.body.fontSize, 1.6);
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

  const markSpan = (extra: Decl[]) =>
    css([['display', 'block'], ['color', A], ['font-size', markSize], ['line-height', '1'], ...extra]);

  return {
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
      [
        ...quoteShape,
        ['color', q.color],
        ['margin', q.margin],
        q.fontStyle !== undefined && ['font-style', q.fontStyle],
      ],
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
  };
}

/** Code blocks: the box, each line, and the chrome above the code. */
function codeBlockStyles(t: Theme): Pick<Styles, 'codeLine' | 'pre' | 'chrome'> {
  const cb = t.codeBlock;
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

  return {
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
  };
}

/** The thematic break: a line of some kind, or a row of glyphs. */
function hrStyle(t: Theme): string {
  const A = t.accent;
  const body = t.body;
  const hrStyle = t.hr.style ?? 'line';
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

  return hr;
}

function tableStyles(t: Theme): Pick<Styles, 'table' | 'th' | 'td' | 'stripe'> {
  const body = t.body;
  const tb = t.table;
  const tableStyle = tb.style ?? 'grid';
  const cellRule = (header: boolean): Decl[] =>
    tableStyle === 'minimal' || tableStyle === 'striped'
      ? [
          ['border', 'none'],
          ['border-bottom', (header ? '2px' : '1px') + ' solid ' + tb.borderColor],
        ]
      : [['border', '1px solid ' + tb.borderColor]];

  return {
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
  };
}

/** Inline code, emphasis, marks and links. */
function inlineStyles(t: Theme): Pick<Styles, 'code' | 'strong' | 'del' | 'mark' | 'link'> {
  return {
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
  };
}

/** Images, their captions and the missing-image note. */
function imageStyles(t: Theme): Pick<Styles, 'missing' | 'captionBox' | 'caption' | 'imgInline' | 'imgBlock'> {
  return {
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
  };
}

function footnoteStyles(t: Theme): Pick<Styles, 'footRef' | 'footBlock' | 'footP' | 'footNum'> {
  return {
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
  };
}

export function buildStyles(t: Theme): Styles {
  const A = t.accent;
  const body = t.body;
  const quoteFontSize = pxTimes(body.fontSize, 1.14);
  const styles: Omit<Styles, 'tags'> = {
    heading: {},
    listMarkers: [],
    codeBlocks: new Map(),
    ...paragraphStyles(t, quoteFontSize),
    ...quoteStyles(t, quoteFontSize),
    ...codeBlockStyles(t),
    hr: hrStyle(t),
    ...tableStyles(t),
    ...inlineStyles(t),
    ...imageStyles(t),
    ...footnoteStyles(t),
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
  const open = (tag: string, style: string) => '<' + tag + ' style="' + style + '">';
  return {
    ...styles,
    tags: {
      th: open('th', styles.th),
      td: open('td', styles.td),
      strong: open('strong', styles.strong),
      del: open('del', styles.del),
      mark: open('mark', styles.mark),
      code: open('code', styles.code),
      footBlock: open('section', styles.footBlock),
      topPTail: ' style="' + styles.topP + '">',
    },
  };
}
