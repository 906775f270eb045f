// The theme record. Every string value is one CSS value written verbatim into
// an inline style attribute (WeChat keeps nothing but inline styles), so no
// value may contain a double quote, "<" or ">".

export type Appearance = 'light' | 'dark';

export type HeadingDecor =
  'none' | 'underline' | 'band' | 'accent-bar' | 'rule' | 'left-bar' | 'boxed' | 'marker' | 'numbered' | 'center-rule';

export type QuoteStyle = 'bar' | 'card' | 'bracket' | 'pull';
export type OrderedStyle = 'plain' | 'accent' | 'pill';
export type CodeChrome = 'none' | 'dots' | 'lang';
export type TableStyle = 'grid' | 'minimal' | 'striped';
export type HrStyle = 'line' | 'dashed' | 'dotted' | 'double' | 'glyph';

/** Extra declarations keyed by hyphenated CSS property name. */
export type CssMap = Record<string, string>;

export interface BodyStyle {
  font: string;
  fontSize: string;
  lineHeight: string;
  color: string;
  bg?: string;
  indent?: boolean;
  align?: 'left' | 'justify';
}

export interface HeadingStyle {
  font: string;
  fontWeight: string;
  color: string;
  lineHeight: string;
  letterSpacing?: string;
  marginTop: string;
  marginBottom: string;
  decor?: HeadingDecor;
  markerGlyph?: string;
  align?: 'left' | 'center';
}

export interface HeadingSizes {
  h1: string;
  h2: string;
  h3: string;
  h4: string;
  h5: string;
  h6: string;
}

export interface ListStyle {
  bullet?: string;
  bulletColor?: string;
  ordered?: OrderedStyle;
}

export interface QuoteTheme {
  background: string;
  color: string;
  borderLeft: string;
  borderRadius: string;
  padding: string;
  margin: string;
  fontStyle?: string;
  style?: QuoteStyle;
  markGlyph?: string;
  bigMark?: boolean;
  extra?: CssMap;
}

export interface CalloutTheme {
  background: string;
  color: string;
  borderLeft: string;
  borderRadius: string;
  padding: string;
  margin: string;
  badgeBg?: string;
  badgeColor?: string;
  extra?: CssMap;
}

export interface InlineCodeTheme {
  background: string;
  color: string;
  borderRadius: string;
  padding: string;
  fontSize: string;
  extra?: CssMap;
}

export interface CodeBlockTheme {
  background: string;
  color: string;
  borderRadius: string;
  padding: string;
  fontSize: string;
  lineHeight: string;
  chrome?: CodeChrome;
  extra?: CssMap;
}

export interface LinkTheme {
  color: string;
  textDecoration: string;
}

export interface TableTheme {
  borderColor: string;
  headBg: string;
  headColor: string;
  fontSize: string;
  cellPadding: string;
  style?: TableStyle;
  stripeBg?: string;
}

export interface HrTheme {
  color: string;
  margin: string;
  style?: HrStyle;
  glyph?: string;
  width?: string;
}

export interface ImgTheme {
  borderRadius: string;
  margin: string;
  caption?: boolean;
  frame?: string;
}

export interface MarkTheme {
  background: string;
  color: string;
  borderRadius: string;
  padding: string;
}

export interface FootnoteTheme {
  refColor: string;
  blockBorder: string;
  textColor: string;
  numColor: string;
  textSize: string;
}

export interface Theme {
  id: string;
  name: string;
  description: string;
  appearance: Appearance;
  mono: string;
  body: BodyStyle;
  accent: string;
  accentSoft?: string;
  heading: HeadingStyle;
  headingSizes: HeadingSizes;
  pMargin: string;
  list: ListStyle;
  quote: QuoteTheme;
  callout: CalloutTheme;
  code: InlineCodeTheme;
  codeBlock: CodeBlockTheme;
  link: LinkTheme;
  listPaddingLeft: string;
  listItemMargin: string;
  table: TableTheme;
  hr: HrTheme;
  img: ImgTheme;
  strongColor: string;
  delColor: string;
  mark: MarkTheme;
  footnote: FootnoteTheme;
  /** highlight.js class name → colour. */
  codePalette: Record<string, string>;
  codePaletteMode: Appearance;
}

export interface DensityScale {
  font: number;
  line: number;
  margin: number;
}

export interface DensityPreset {
  id: string;
  name: string;
  scale: DensityScale;
}
