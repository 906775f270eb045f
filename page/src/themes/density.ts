import type { DensityPreset, DensityScale, Theme } from './theme';

export const DENSITY_PRESETS: readonly DensityPreset[] = Object.freeze([
  { id: 'compact', name: '紧凑', scale: { font: 0.92, line: 0.94, margin: 0.78 } },
  { id: 'standard', name: '标准', scale: { font: 1, line: 1, margin: 1 } },
  { id: 'roomy', name: '宽松', scale: { font: 1.08, line: 1.06, margin: 1.22 } },
]);

const STANDARD = DENSITY_PRESETS[1];

/** The preset with this id, else "standard". */
export function densityPreset(id: string | null | undefined): DensityPreset {
  return DENSITY_PRESETS.find((p) => p.id === id) ?? STANDARD;
}

/** The scale of the preset with this id, else the scale of "standard". */
export function densityScale(id: string | null | undefined): DensityScale {
  return densityPreset(id).scale;
}

const PX_NUMBER = /-?(?:\d+(?:\.\d+)?|\.\d+)(?=px)/g;
const LEADING_NUMBER = /^\s*-?(?:\d+(?:\.\d+)?|\.\d+)/;

/** Two decimals, trailing zeros and a trailing point removed: 14.3520 → "14.35". */
function twoDecimals(n: number): string {
  const s = n.toFixed(2);
  return s.includes('.') ? s.replace(/0+$/, '').replace(/\.$/, '') : s;
}

/** Scales every "<number>px" inside a CSS value; the rest of the text stays. */
export function scaleLength(value: string, k: number): string {
  return value.replace(PX_NUMBER, (num) => twoDecimals(Number(num) * k));
}

/**
 * Scales a unitless line height, written in the shortest form that reads
 * back as the same double (1.4 × 0.94 → "1.3159999999999998"). A value that
 * does not start with a number is kept as it is rather than turned into NaN.
 */
export function scaleLineHeight(value: string, k: number): string {
  if (!LEADING_NUMBER.test(value)) return value;
  return String(parseFloat(value) * k);
}

/** A new theme with sizes, line heights and vertical spacing scaled. */
export function applyDensity(theme: Theme, scale: DensityScale): Theme {
  const f = scale.font;
  const l = scale.line;
  const m = scale.font * scale.margin;
  const hs = theme.headingSizes;
  return {
    ...theme,
    body: {
      ...theme.body,
      fontSize: scaleLength(theme.body.fontSize, f),
      lineHeight: scaleLineHeight(theme.body.lineHeight, l),
    },
    heading: {
      ...theme.heading,
      lineHeight: scaleLineHeight(theme.heading.lineHeight, l),
      marginTop: scaleLength(theme.heading.marginTop, m),
      marginBottom: scaleLength(theme.heading.marginBottom, m),
    },
    headingSizes: {
      h1: scaleLength(hs.h1, f),
      h2: scaleLength(hs.h2, f),
      h3: scaleLength(hs.h3, f),
      h4: scaleLength(hs.h4, f),
      h5: scaleLength(hs.h5, f),
      h6: scaleLength(hs.h6, f),
    },
    pMargin: scaleLength(theme.pMargin, m),
    listItemMargin: scaleLength(theme.listItemMargin, m),
    quote: { ...theme.quote, margin: scaleLength(theme.quote.margin, m) },
    callout: { ...theme.callout, margin: scaleLength(theme.callout.margin, m) },
    table: { ...theme.table, fontSize: scaleLength(theme.table.fontSize, f) },
    hr: { ...theme.hr, margin: scaleLength(theme.hr.margin, m) },
    img: { ...theme.img, margin: scaleLength(theme.img.margin, m) },
    footnote: { ...theme.footnote, textSize: scaleLength(theme.footnote.textSize, f) },
  };
}
