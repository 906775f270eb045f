import type {
  Appearance,
  CodeChrome,
  CssMap,
  HeadingDecor,
  HrStyle,
  OrderedStyle,
  QuoteStyle,
  TableStyle,
  Theme,
} from './theme';

export const SANS_STACK =
  "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, 'PingFang SC', 'Hiragino Sans GB', 'Microsoft YaHei', sans-serif";
export const SERIF_STACK = "Georgia, 'Songti SC', 'SimSun', 'Times New Roman', serif";
export const MONO_STACK = "ui-monospace, 'SF Mono', Menlo, Consolas, 'Liberation Mono', monospace";

// Both palettes list the same keys in the same order. The two dotted keys
// never match a single class name; they are kept because themes and the
// guide show them.
export const LIGHT_PALETTE: Readonly<Record<string, string>> = Object.freeze({
  'hljs-keyword': '#9a3d9e',
  'hljs-string': '#b4552f',
  'hljs-title': '#7a4a9e',
  'hljs-title.function_': '#7a4a9e',
  'hljs-title.class_': '#7a4a9e',
  'hljs-number': '#c0781a',
  'hljs-literal': '#c0781a',
  'hljs-built_in': '#4a7a9e',
  'hljs-type': '#4a7a9e',
  'hljs-attr': '#8a6d1a',
  'hljs-attribute': '#8a6d1a',
  'hljs-comment': '#a39c90',
  'hljs-meta': '#8a8376',
  'hljs-variable': '#2b6a52',
  'hljs-params': '#6a4a3a',
  'hljs-symbol': '#c0781a',
  'hljs-regexp': '#b4552f',
  'hljs-addition': '#4a7a52',
  'hljs-deletion': '#b44545',
  'hljs-selector-tag': '#9a3d9e',
  'hljs-selector-class': '#7a4a9e',
  'hljs-selector-id': '#7a4a9e',
  'hljs-selector-attr': '#8a6d1a',
  'hljs-selector-pseudo': '#8a6d1a',
  'hljs-tag': '#b4552f',
  'hljs-name': '#9a3d9e',
  'hljs-operator': '#6a5a4a',
  'hljs-bullet': '#c0781a',
  'hljs-quote': '#a39c90',
  'hljs-emphasis': '#6a5a4a',
  'hljs-strong': '#4a443c',
});

export const DARK_PALETTE: Readonly<Record<string, string>> = Object.freeze({
  'hljs-keyword': '#ff7ab2',
  'hljs-string': '#ffd27a',
  'hljs-title': '#7ad0ff',
  'hljs-title.function_': '#7ad0ff',
  'hljs-title.class_': '#7ad0ff',
  'hljs-number': '#ff9e64',
  'hljs-literal': '#ff9e64',
  'hljs-built_in': '#9eceff',
  'hljs-type': '#9eceff',
  'hljs-attr': '#c0e39a',
  'hljs-attribute': '#c0e39a',
  'hljs-comment': '#6a7a68',
  'hljs-meta': '#7a8a76',
  'hljs-variable': '#7adfae',
  'hljs-params': '#d8ceb8',
  'hljs-symbol': '#ff9e64',
  'hljs-regexp': '#ffd27a',
  'hljs-addition': '#7adfae',
  'hljs-deletion': '#ff7a7a',
  'hljs-selector-tag': '#ff7ab2',
  'hljs-selector-class': '#7ad0ff',
  'hljs-selector-id': '#7ad0ff',
  'hljs-selector-attr': '#c0e39a',
  'hljs-selector-pseudo': '#c0e39a',
  'hljs-tag': '#ffd27a',
  'hljs-name': '#ff7ab2',
  'hljs-operator': '#8a9a88',
  'hljs-bullet': '#ff9e64',
  'hljs-quote': '#6a7a68',
  'hljs-emphasis': '#8a9a88',
  'hljs-strong': '#e6ffe9',
});

type Six = [string, string, string, string, string, string];

/**
 * One built-in theme, laid out as the rows of the design tables so that each
 * tuple can be checked against its table column by column.
 */
interface Row {
  id: string;
  name: string;
  description: string;
  appearance: Appearance;
  structure: {
    decor: HeadingDecor;
    markerGlyph?: string;
    quoteStyle?: QuoteStyle;
    quoteItalic?: boolean;
    markGlyph?: string;
    hrStyle?: HrStyle;
    hrGlyph?: string;
    hrWidth?: string;
    bullet: string;
    bulletColor?: string;
    ordered: OrderedStyle;
    chrome?: CodeChrome;
    tableStyle?: TableStyle;
    bg?: string;
    indent?: boolean;
    align?: 'justify';
    caption?: boolean;
    frame?: string;
  };
  /** font, size, line height, pMargin, listPaddingLeft, listItemMargin */
  typo: Six;
  /** font, weight, line height, letter spacing, margin top, margin bottom, h1…h6 */
  head: [string, string, string, string, string, string, Six];
  /** body colour, accent, accentSoft, heading colour, strong, del, link */
  colors: [string, string, string | undefined, string, string, string, string];
  /** background, color, borderLeft, borderRadius, padding, margin, extra */
  quote: [string, string, string, string, string, string, CssMap?];
  /** background, color, borderLeft, borderRadius, padding, margin, badgeColor, extra */
  callout: [string, string, string, string, string, string, (string | undefined)?, CssMap?];
  /** background, color, borderRadius, padding, fontSize, extra */
  code: [string, string, string, string, string, CssMap?];
  /** background, color, borderRadius, padding, fontSize, lineHeight, extra */
  codeBlock: [string, string, string, string, string, string, CssMap?];
  /** table border, head bg, head colour, font size, cell padding, hr colour, hr margin, img radius, img margin */
  tables: [string, string, string, string, string, string, string, string, string];
  /** mark bg, colour, radius, padding; footnote ref, block border, text, number, text size */
  notes: [string, string, string, string, string, string, string, string, string];
}

/** Copies `o` without its undefined members, keeping the key order. */
function defined<T extends object>(o: T): T {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(o)) if (v !== undefined) out[k] = v;
  return out as T;
}

function build(r: Row): Theme {
  const s = r.structure;
  const [bodyFont, fontSize, lineHeight, pMargin, listPaddingLeft, listItemMargin] = r.typo;
  const [hFont, hWeight, hLine, hSpacing, hTop, hBottom, sizes] = r.head;
  const [bodyColor, accent, accentSoft, headingColor, strongColor, delColor, linkColor] = r.colors;
  const [qBg, qColor, qBorder, qRadius, qPadding, qMargin, qExtra] = r.quote;
  const [cBg, cColor, cBorder, cRadius, cPadding, cMargin, cBadge, cExtra] = r.callout;
  const [icBg, icColor, icRadius, icPadding, icSize, icExtra] = r.code;
  const [cbBg, cbColor, cbRadius, cbPadding, cbSize, cbLine, cbExtra] = r.codeBlock;
  const [tBorder, tHeadBg, tHeadColor, tSize, tPad, hrColor, hrMargin, imgRadius, imgMargin] = r.tables;
  const [mBg, mColor, mRadius, mPad, fRef, fBorder, fText, fNum, fSize] = r.notes;
  const dark = r.appearance === 'dark';
  // Field order matters: the guide serialises "classic" as built here.
  return defined<Theme>({
    id: r.id,
    name: r.name,
    description: r.description,
    appearance: r.appearance,
    mono: MONO_STACK,
    body: defined({
      font: bodyFont,
      fontSize,
      lineHeight,
      color: bodyColor,
      bg: s.bg,
      indent: s.indent,
      align: s.align,
    }),
    accent,
    accentSoft,
    heading: defined({
      font: hFont,
      fontWeight: hWeight,
      color: headingColor,
      lineHeight: hLine,
      letterSpacing: hSpacing,
      marginTop: hTop,
      marginBottom: hBottom,
      decor: s.decor,
      markerGlyph: s.markerGlyph,
    }),
    headingSizes: { h1: sizes[0], h2: sizes[1], h3: sizes[2], h4: sizes[3], h5: sizes[4], h6: sizes[5] },
    pMargin,
    list: defined({ bullet: s.bullet, bulletColor: s.bulletColor, ordered: s.ordered }),
    quote: defined({
      background: qBg,
      color: qColor,
      borderLeft: qBorder,
      borderRadius: qRadius,
      padding: qPadding,
      margin: qMargin,
      fontStyle: s.quoteItalic ? 'italic' : undefined,
      style: s.quoteStyle,
      markGlyph: s.markGlyph,
      extra: qExtra,
    }),
    callout: defined({
      background: cBg,
      color: cColor,
      borderLeft: cBorder,
      borderRadius: cRadius,
      padding: cPadding,
      margin: cMargin,
      badgeColor: cBadge,
      extra: cExtra,
    }),
    code: defined({
      background: icBg,
      color: icColor,
      borderRadius: icRadius,
      padding: icPadding,
      fontSize: icSize,
      extra: icExtra,
    }),
    codeBlock: defined({
      background: cbBg,
      color: cbColor,
      borderRadius: cbRadius,
      padding: cbPadding,
      fontSize: cbSize,
      lineHeight: cbLine,
      chrome: s.chrome,
      extra: cbExtra,
    }),
    link: { color: linkColor, textDecoration: 'underline' },
    listPaddingLeft,
    listItemMargin,
    table: defined({
      borderColor: tBorder,
      headBg: tHeadBg,
      headColor: tHeadColor,
      fontSize: tSize,
      cellPadding: tPad,
      style: s.tableStyle,
    }),
    hr: defined({ color: hrColor, margin: hrMargin, style: s.hrStyle, glyph: s.hrGlyph, width: s.hrWidth }),
    img: defined({ borderRadius: imgRadius, margin: imgMargin, caption: s.caption, frame: s.frame }),
    strongColor,
    delColor,
    mark: { background: mBg, color: mColor, borderRadius: mRadius, padding: mPad },
    footnote: { refColor: fRef, blockBorder: fBorder, textColor: fText, numColor: fNum, textSize: fSize },
    codePalette: { ...(dark ? DARK_PALETTE : LIGHT_PALETTE) },
    codePaletteMode: dark ? 'dark' : 'light',
  });
}

const SIZES_A: Six = ['27px', '23px', '20px', '18px', '17px', '16px'];
const WIDE_BORDER = '1px solid rgba(255,255,255,.07)';

const ROWS: Row[] = [
  {
    id: 'classic',
    name: '经典',
    description: '衬线标题 + 陶土橙圆点，克制干净的默认',
    appearance: 'light',
    structure: { decor: 'none', bullet: '•', ordered: 'accent' },
    typo: [SANS_STACK, '16px', '1.75', '16px', '26px', '6px 0'],
    head: [SERIF_STACK, '700', '1.4', '0.5px', '28px', '12px', ['28px', '24px', '21px', '19px', '17px', '16px']],
    colors: ['#2b2b2b', '#d97757', undefined, '#1a1a1a', 'inherit', '#a6a29a', '#d97757'],
    quote: ['#faf6f2', '#4a4a45', '4px solid #d97757', '0 6px 6px 0', '12px 16px', '20px 0'],
    callout: ['#f2efe8', '#4a4a45', '4px solid #d97757', '0 10px 10px 0', '14px 16px', '20px 0'],
    code: ['#f4f1ec', '#26231e', '4px', '2px 5px', '0.9em'],
    codeBlock: ['#f7f5f0', '#2b2823', '6px', '14px 16px', '14px', '1.6'],
    tables: ['#e5e3dc', '#f4f1ec', '#26231e', '15px', '8px 12px', '#e5e3dc', '28px 0', '8px', '16px auto'],
    notes: ['#fff3c4', '#4a3a10', '3px', '1px 4px', '#d97757', '#e5e3dc', '#8a867e', '#d97757', '12px'],
  },
  {
    id: 'minimal',
    name: '极简灰',
    description: '零装饰标题 + 短分隔线 + 破折号列表，只剩排版',
    appearance: 'light',
    structure: {
      decor: 'none',
      hrStyle: 'line',
      hrWidth: '15%',
      bullet: '—',
      bulletColor: '#a8a49c',
      ordered: 'plain',
      tableStyle: 'minimal',
    },
    typo: [SANS_STACK, '16px', '1.8', '16px', '25px', '6px 0'],
    head: [SANS_STACK, '600', '1.4', '-0.2px', '32px', '12px', ['26px', '22px', '19px', '17px', '16px', '15px']],
    colors: ['#3a3a3a', '#5c5c5c', 'rgba(92,92,92,.08)', '#171717', '#171717', '#a3a3a3', '#171717'],
    quote: ['transparent', '#5c5c5c', '3px solid #d4d4d4', '0', '2px 0 2px 16px', '22px 0'],
    callout: ['#f5f5f5', '#454545', '3px solid #a3a3a3', '0 6px 6px 0', '13px 16px', '22px 0', '#262626'],
    code: ['#f0f0f0', '#262626', '3px', '2px 5px', '0.9em'],
    codeBlock: ['#fafafa', '#292929', '6px', '14px 16px', '13.5px', '1.62', { border: '1px solid #ebebeb' }],
    tables: ['#e0e0e0', '#f5f5f5', '#262626', '15px', '8px 12px', '#e0e0e0', '32px 0', '4px', '18px auto'],
    notes: ['#ececec', '#171717', '2px', '1px 4px', '#5c5c5c', '#e0e0e0', '#8a8a8a', '#5c5c5c', '12px'],
  },
  {
    id: 'editorial',
    name: '杂志编辑',
    description: '01/02 编号小节 + 居中引言 + 花饰分隔，报刊味',
    appearance: 'light',
    structure: {
      decor: 'numbered',
      quoteStyle: 'pull',
      quoteItalic: true,
      hrStyle: 'glyph',
      hrGlyph: '❋',
      bullet: '▪',
      ordered: 'accent',
      tableStyle: 'minimal',
      align: 'justify',
      caption: true,
    },
    typo: [SANS_STACK, '16px', '1.9', '20px', '26px', '8px 0'],
    head: [
      "Georgia, 'Songti SC', 'STSong', serif",
      '800',
      '1.22',
      '0.5px',
      '40px',
      '16px',
      ['32px', '27px', '22px', '19px', '17px', '16px'],
    ],
    colors: ['#22211e', '#c43a2d', 'rgba(196,58,45,.09)', '#14120e', '#c43a2d', '#a39c90', '#c43a2d'],
    quote: [
      'transparent',
      '#6b4a3f',
      '3px solid #c43a2d',
      '0',
      '6px 0 6px 20px',
      '26px 0',
      { 'font-family': "Georgia, 'Songti SC', serif", 'font-size': '18px', 'line-height': '1.8' },
    ],
    callout: ['rgba(196,58,45,.05)', '#5a463c', '3px solid #c43a2d', '0', '14px 18px', '26px 0'],
    code: ['#f0ece5', '#c43a2d', '3px', '1px 5px', '0.85em'],
    codeBlock: ['#f3efe9', '#2a2722', '0', '18px 20px', '14px', '1.7'],
    tables: ['#d9d3c8', '#14120e', '#f5f0e6', '15px', '9px 12px', '#c43a2d', '32px 0', '0', '20px auto'],
    notes: ['#ffe9a8', '#4a3a10', '2px', '1px 4px', '#c43a2d', '#d9d3c8', '#8a8376', '#c43a2d', '12px'],
  },
  {
    id: 'ink',
    name: '松墨',
    description: '首行缩进 + 居中标题 + 「」引文，中文书卷气',
    appearance: 'light',
    structure: {
      decor: 'center-rule',
      quoteStyle: 'bracket',
      markGlyph: '「」',
      quoteItalic: true,
      hrStyle: 'dotted',
      bullet: '○',
      ordered: 'accent',
      tableStyle: 'minimal',
      indent: true,
      caption: true,
    },
    typo: [SERIF_STACK, '16.5px', '1.95', '19px', '25px', '8px 0'],
    head: [SERIF_STACK, '700', '1.5', '1.5px', '34px', '15px', ['27px', '23px', '20px', '18px', '17px', '16px']],
    colors: ['#33352f', '#4a6b52', 'rgba(74,107,82,.10)', '#232620', '#232620', '#a3a59b', '#4a6b52'],
    quote: ['transparent', '#55584f', '2px solid #4a6b52', '0', '4px 0 4px 18px', '26px 0'],
    callout: ['rgba(74,107,82,.07)', '#434639', '2px solid #4a6b52', '0 8px 8px 0', '14px 18px', '26px 0', '#3d5a44'],
    code: ['#f0f1ea', '#2f322b', '3px', '2px 5px', '0.88em'],
    codeBlock: ['#f4f5ee', '#2f322b', '4px', '15px 17px', '13.5px', '1.68'],
    tables: ['#e0e1d8', '#f0f1ea', '#2f322b', '15px', '9px 13px', '#dcded3', '34px 0', '2px', '20px auto'],
    notes: ['#e6ecd9', '#333720', '2px', '1px 4px', '#4a6b52', '#dcdede', '#847f76', '#4a6b52', '12px'],
  },
  {
    id: 'cream',
    name: '奶油手账',
    description: '色带标题 + 卡片引用 + 数字圆牌，手账贴纸感',
    appearance: 'light',
    structure: {
      decor: 'band',
      quoteStyle: 'card',
      hrStyle: 'dashed',
      bullet: '◆',
      ordered: 'pill',
      chrome: 'lang',
      bg: '#fbf3e4',
      frame: '3px solid #f0e6d2',
    },
    typo: [SANS_STACK, '16px', '1.9', '16px', '26px', '7px 0'],
    head: [
      "Georgia, 'Songti SC', serif",
      '700',
      '1.35',
      '0.5px',
      '34px',
      '12px',
      ['28px', '24px', '20px', '18px', '17px', '16px'],
    ],
    colors: ['#54422f', '#e0891a', 'rgba(224,137,26,.12)', '#7a4a12', '#c97a08', '#b8a183', '#e0891a'],
    quote: [
      '#ffffff',
      '#6b553a',
      '5px solid #e0891a',
      '14px',
      '16px 20px',
      '22px 0',
      { 'box-shadow': '0 3px 14px rgba(160,110,40,.12)' },
    ],
    callout: [
      '#fff9ec',
      '#6b553a',
      '5px solid #e0891a',
      '14px',
      '14px 18px',
      '22px 0',
      undefined,
      { 'box-shadow': '0 3px 14px rgba(160,110,40,.10)' },
    ],
    code: ['#f7e8cd', '#a06a15', '6px', '2px 6px', '0.88em'],
    codeBlock: [
      '#f8ecd6',
      '#5a4426',
      '12px',
      '16px 18px',
      '14px',
      '1.7',
      { 'box-shadow': 'inset 0 0 0 1px rgba(200,140,40,.18)' },
    ],
    tables: ['#ecd9b8', '#f6e3c0', '#7a4a12', '15px', '9px 12px', '#e8d2a8', '30px 0', '14px', '18px auto'],
    notes: ['#ffe9b0', '#6a4a10', '4px', '1px 5px', '#e0891a', '#e8d2a8', '#9a8260', '#c97a08', '12px'],
  },
  {
    id: 'sakura',
    name: '樱雪',
    description: '❁ 标题符 + 圆润卡片 + 花瓣列表，轻盈通透',
    appearance: 'light',
    structure: {
      decor: 'marker',
      markerGlyph: '❁',
      quoteStyle: 'card',
      hrStyle: 'glyph',
      hrGlyph: '✿',
      bullet: '❀',
      ordered: 'pill',
      bg: '#fffafc',
    },
    typo: [SANS_STACK, '16px', '1.85', '17px', '26px', '7px 0'],
    head: [SANS_STACK, '700', '1.45', '0.3px', '30px', '13px', SIZES_A],
    colors: ['#4a3f45', '#d9628a', 'rgba(217,98,138,.10)', '#3d2f36', '#c14a76', '#b9a8af', '#d9628a'],
    quote: ['#fdeef4', '#5a4a52', 'none', '12px', '14px 18px', '22px 0'],
    callout: ['#fce8f0', '#59444e', 'none', '14px', '15px 18px', '22px 0', '#c14a76'],
    code: ['#fbeaf1', '#6d3b50', '5px', '2px 6px', '0.9em'],
    codeBlock: ['#fdf2f6', '#4a3540', '12px', '15px 17px', '14px', '1.62'],
    tables: ['#f3dae4', '#fceaf2', '#5c3f4c', '15px', '8px 12px', '#f3dae4', '30px 0', '14px', '18px auto'],
    notes: ['#ffe0ec', '#7a2f4d', '4px', '1px 5px', '#d9628a', '#f3dae4', '#95848c', '#d9628a', '12px'],
  },
  {
    id: 'typewriter',
    name: '打字机',
    description: '# 号标题 + 虚线分隔 + 星号列表，打字稿气质',
    appearance: 'light',
    structure: {
      decor: 'marker',
      markerGlyph: '#',
      hrStyle: 'dashed',
      bullet: '*',
      ordered: 'plain',
      tableStyle: 'grid',
      bg: '#f7f2e7',
    },
    typo: [MONO_STACK, '15px', '1.85', '17px', '24px', '6px 0'],
    head: [MONO_STACK, '700', '1.4', '0.6px', '30px', '13px', ['24px', '21px', '18px', '17px', '16px', '15px']],
    colors: ['#3c352b', '#8a5a2b', 'rgba(138,90,43,.10)', '#2b2519', '#2b2519', '#a3977f', '#8a5a2b'],
    quote: ['rgba(138,90,43,.06)', '#4d4436', '3px double #8a5a2b', '0', '12px 16px', '22px 0'],
    callout: ['rgba(138,90,43,.09)', '#463d2f', '3px double #8a5a2b', '0', '14px 16px', '22px 0', '#75471f'],
    code: ['#ece3d1', '#3a3226', '2px', '2px 5px', '0.92em'],
    codeBlock: ['#efe7d6', '#39311f', '2px', '14px 16px', '13px', '1.65', { border: '1px dashed #c9b795' }],
    tables: ['#d8c9a9', '#ece3d1', '#39311f', '14px', '8px 12px', '#d8c9a9', '30px 0', '2px', '18px auto'],
    notes: ['#e8d79f', '#453718', '2px', '1px 4px', '#8a5a2b', '#d8c9a9', '#867a63', '#8a5a2b', '12px'],
  },
  {
    id: 'indigo',
    name: '静蓝笔记',
    description: '左竖条标题 + 语言角标 + 斑马表格，技术文档',
    appearance: 'light',
    structure: {
      decor: 'left-bar',
      quoteStyle: 'card',
      bullet: '▸',
      ordered: 'accent',
      chrome: 'lang',
      tableStyle: 'striped',
    },
    typo: [SANS_STACK, '16px', '1.8', '17px', '26px', '6px 0'],
    head: [SANS_STACK, '700', '1.42', '0.2px', '30px', '13px', SIZES_A],
    colors: ['#2f3540', '#3f6ecc', 'rgba(63,110,204,.10)', '#1b2430', '#1b2430', '#9aa3b0', '#3f6ecc'],
    quote: ['#f3f6fc', '#44505f', '3px solid #3f6ecc', '0 8px 8px 0', '12px 16px', '22px 0'],
    callout: [
      'rgba(63,110,204,.08)',
      '#3a4657',
      '3px solid #3f6ecc',
      '0 10px 10px 0',
      '14px 16px',
      '22px 0',
      '#2f58ad',
    ],
    code: ['#eef2f9', '#2b3648', '4px', '2px 5px', '0.9em'],
    codeBlock: ['#f5f7fb', '#2b3648', '8px', '14px 16px', '14px', '1.62'],
    tables: ['#dde4ef', '#eef2f9', '#2b3648', '15px', '8px 12px', '#dde4ef', '30px 0', '8px', '18px auto'],
    notes: ['#dbe7ff', '#22355c', '3px', '1px 4px', '#3f6ecc', '#dde4ef', '#7d8797', '#3f6ecc', '12px'],
  },
  {
    id: 'dark',
    name: '暗夜终端',
    description: '$ 提示符标题 + 窗口红黄绿灯，终端气质',
    appearance: 'dark',
    structure: {
      decor: 'marker',
      markerGlyph: '$',
      hrStyle: 'dashed',
      bullet: '›',
      ordered: 'plain',
      chrome: 'dots',
      tableStyle: 'striped',
      bg: '#0d1117',
    },
    typo: [SANS_STACK, '16px', '1.85', '16px', '26px', '6px 0'],
    head: [MONO_STACK, '700', '1.4', '0.5px', '34px', '12px', ['27px', '22px', '19px', '17px', '16px', '15px']],
    colors: ['#c9d4c3', '#4ade80', 'rgba(74,222,128,.12)', '#e6ffe9', '#4ade80', '#5c6757', '#4ade80'],
    quote: [
      '#11161d',
      '#a8b8a3',
      '3px solid #4ade80',
      '0 10px 10px 0',
      '13px 17px',
      '22px 0',
      { 'box-shadow': 'inset 0 0 0 1px rgba(74,222,128,.08)' },
    ],
    callout: [
      'rgba(74,222,128,.08)',
      '#a8b8a3',
      '3px solid #4ade80',
      '0 10px 10px 0',
      '14px 16px',
      '22px 0',
      undefined,
      { 'box-shadow': 'inset 0 0 0 1px rgba(74,222,128,.10)' },
    ],
    code: [
      '#0a0e13',
      '#4ade80',
      '4px',
      '2px 6px',
      '0.88em',
      { border: '1px solid rgba(74,222,128,.22)', 'text-shadow': '0 0 8px rgba(74,222,128,.35)' },
    ],
    codeBlock: [
      '#080b0f',
      '#9fdcae',
      '10px',
      '16px 18px',
      '14px',
      '1.7',
      { border: '1px solid rgba(74,222,128,.18)', 'box-shadow': '0 0 24px rgba(74,222,128,.06) inset' },
    ],
    tables: ['#1e2a24', '#111c16', '#b8f2c6', '15px', '8px 12px', '#1e2a24', '30px 0', '10px', '16px auto'],
    notes: ['rgba(74,222,128,.22)', '#b8f2c6', '3px', '1px 4px', '#4ade80', '#1e2a24', '#7c8a77', '#4ade80', '12px'],
  },
  {
    id: 'midnight',
    name: '午夜靛',
    description: '色带标题 + 居中引言 + ◈ 分隔，暗色长读',
    appearance: 'dark',
    structure: {
      decor: 'band',
      quoteStyle: 'pull',
      hrStyle: 'glyph',
      hrGlyph: '◈',
      bullet: '◆',
      ordered: 'pill',
      tableStyle: 'striped',
      bg: '#161b26',
    },
    typo: [SANS_STACK, '16px', '1.85', '17px', '26px', '6px 0'],
    head: [SANS_STACK, '700', '1.42', '0.2px', '30px', '13px', SIZES_A],
    colors: ['#c3cbd9', '#61b6f2', 'rgba(97,182,242,.13)', '#eaf1fb', '#eaf1fb', '#6d7688', '#61b6f2'],
    quote: ['rgba(97,182,242,.07)', '#aab6c8', '3px solid #61b6f2', '0 8px 8px 0', '12px 16px', '22px 0'],
    callout: [
      'rgba(97,182,242,.12)',
      '#c3cbd9',
      '3px solid #61b6f2',
      '0 10px 10px 0',
      '14px 16px',
      '22px 0',
      '#8fd0ff',
    ],
    code: ['rgba(255,255,255,.08)', '#d8e3f2', '4px', '2px 5px', '0.9em'],
    codeBlock: ['#0f131c', '#d3dcea', '8px', '15px 17px', '13.5px', '1.65', { border: WIDE_BORDER }],
    tables: [
      'rgba(255,255,255,.12)',
      'rgba(255,255,255,.06)',
      '#eaf1fb',
      '15px',
      '8px 12px',
      'rgba(255,255,255,.12)',
      '30px 0',
      '8px',
      '18px auto',
    ],
    notes: [
      'rgba(97,182,242,.25)',
      '#eaf1fb',
      '3px',
      '1px 4px',
      '#61b6f2',
      'rgba(255,255,255,.12)',
      '#8b95a6',
      '#61b6f2',
      '12px',
    ],
  },
  {
    id: 'graphite',
    name: '石墨',
    description: '杂志粗线标题 + 双线分隔 + 极简表格，沉稳',
    appearance: 'dark',
    structure: {
      decor: 'rule',
      hrStyle: 'double',
      bullet: '—',
      ordered: 'accent',
      tableStyle: 'minimal',
      bg: '#1c1c1e',
    },
    typo: [SANS_STACK, '16px', '1.85', '17px', '26px', '6px 0'],
    head: [SANS_STACK, '700', '1.42', '0.2px', '30px', '13px', SIZES_A],
    colors: ['#d2cec6', '#e8a33d', 'rgba(232,163,61,.13)', '#f5f2ec', '#f5f2ec', '#7d786f', '#e8a33d'],
    quote: ['rgba(232,163,61,.07)', '#bab5ab', '3px solid #e8a33d', '0 8px 8px 0', '12px 16px', '22px 0'],
    callout: [
      'rgba(232,163,61,.12)',
      '#d2cec6',
      '3px solid #e8a33d',
      '0 10px 10px 0',
      '14px 16px',
      '22px 0',
      '#f0bc6e',
    ],
    code: ['rgba(255,255,255,.08)', '#e6e1d8', '4px', '2px 5px', '0.9em'],
    codeBlock: ['#141416', '#ddd8ce', '8px', '15px 17px', '13.5px', '1.65', { border: WIDE_BORDER }],
    tables: [
      'rgba(255,255,255,.12)',
      'rgba(255,255,255,.06)',
      '#f5f2ec',
      '15px',
      '8px 12px',
      'rgba(255,255,255,.12)',
      '30px 0',
      '8px',
      '18px auto',
    ],
    notes: [
      'rgba(232,163,61,.25)',
      '#f5f2ec',
      '3px',
      '1px 4px',
      '#e8a33d',
      'rgba(255,255,255,.12)',
      '#969085',
      '#e8a33d',
      '12px',
    ],
  },
  {
    id: 'night-sakura',
    name: '夜樱',
    description: '居中标题 + 『』引文 + ✦ 分隔，夜里的樱',
    appearance: 'dark',
    structure: {
      decor: 'center-rule',
      quoteStyle: 'bracket',
      markGlyph: '『』',
      quoteItalic: true,
      hrStyle: 'glyph',
      hrGlyph: '✦',
      bullet: '❖',
      ordered: 'accent',
      bg: '#1a1520',
      caption: true,
    },
    typo: [SANS_STACK, '16px', '1.9', '18px', '26px', '7px 0'],
    head: [SERIF_STACK, '700', '1.45', '0.6px', '32px', '14px', SIZES_A],
    colors: ['#d3c8d6', '#e07a9f', 'rgba(224,122,159,.13)', '#f6ecf2', '#f6ecf2', '#8a7f8d', '#e07a9f'],
    quote: ['rgba(224,122,159,.07)', '#bcb0c0', '3px solid #e07a9f', '0 8px 8px 0', '12px 16px', '24px 0'],
    callout: [
      'rgba(224,122,159,.12)',
      '#d3c8d6',
      '3px solid #e07a9f',
      '0 10px 10px 0',
      '14px 16px',
      '24px 0',
      '#f0a3bf',
    ],
    code: ['rgba(255,255,255,.08)', '#ecdfe6', '4px', '2px 5px', '0.9em'],
    codeBlock: ['#130f18', '#ddd2e0', '8px', '15px 17px', '13.5px', '1.65', { border: WIDE_BORDER }],
    tables: [
      'rgba(255,255,255,.12)',
      'rgba(255,255,255,.06)',
      '#f6ecf2',
      '15px',
      '8px 12px',
      'rgba(255,255,255,.12)',
      '32px 0',
      '10px',
      '18px auto',
    ],
    notes: [
      'rgba(224,122,159,.25)',
      '#f6ecf2',
      '3px',
      '1px 4px',
      '#e07a9f',
      'rgba(255,255,255,.12)',
      '#9a8fa0',
      '#e07a9f',
      '12px',
    ],
  },
];

function deepFreeze<T>(o: T): T {
  if (o && typeof o === 'object') {
    for (const v of Object.values(o)) deepFreeze(v);
    Object.freeze(o);
  }
  return o;
}

/** The twelve built-in themes in picker order. */
export const BUILTIN_THEMES: readonly Theme[] = Object.freeze(ROWS.map((r) => deepFreeze(build(r))));
export const LIGHT_THEMES: readonly Theme[] = Object.freeze(BUILTIN_THEMES.filter((t) => t.appearance === 'light'));
export const DARK_THEMES: readonly Theme[] = Object.freeze(BUILTIN_THEMES.filter((t) => t.appearance === 'dark'));

const BY_ID = new Map(BUILTIN_THEMES.map((t) => [t.id, t]));

export const CLASSIC: Theme = BY_ID.get('classic')!;

export function isBuiltinId(id: string): boolean {
  return BY_ID.has(id);
}

/** The built-in with this id, else "classic" (also for a missing id). */
export function builtinTheme(id: string | null | undefined): Theme {
  return (id != null && BY_ID.get(id)) || CLASSIC;
}
