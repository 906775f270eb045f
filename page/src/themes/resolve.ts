import { builtinTheme, isBuiltinId } from './builtins';
import type { CssMap, Theme } from './theme';

// Custom theme files are written by hand or by an agent, so every value is
// checked before it can reach a style attribute.

type Json = unknown;
type JsonObject = Record<string, Json>;

function isObject(v: Json): v is JsonObject {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function charCount(s: string): number {
  let n = 0;
  for (const _ of s) n++;
  return n;
}

function firstChars(s: string, n: number): string {
  return Array.from(s).slice(0, n).join('');
}

// eslint-disable-next-line no-control-regex
const FORBIDDEN = /["<>\u0000-\u001f]/;

/** One CSS value from a theme file, or undefined when it must not be taken. */
export function cssValue(v: Json): string | undefined {
  if (typeof v === 'number') return Number.isFinite(v) ? String(v) : undefined;
  if (typeof v !== 'string') return undefined;
  const s = v.trim();
  if (s === '' || charCount(s) > 240 || FORBIDDEN.test(s)) return undefined;
  return s;
}

const ID_RE = /^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$/;
const EXTRA_KEY_RE = /^[a-z-]{2,40}$/;
const PALETTE_KEY_RE = /^[A-Za-z_.-]{2,40}$/;

type Kind = 'css' | 'bool' | readonly string[];

const DECORS = [
  'none',
  'underline',
  'band',
  'accent-bar',
  'rule',
  'left-bar',
  'boxed',
  'marker',
  'numbered',
  'center-rule',
] as const;

interface ObjectRule {
  keys: Record<string, Kind>;
  extra?: boolean;
}

const OBJECT_RULES: Record<string, ObjectRule> = {
  body: {
    keys: {
      font: 'css',
      fontSize: 'css',
      lineHeight: 'css',
      color: 'css',
      bg: 'css',
      indent: 'bool',
      align: ['left', 'justify'],
    },
  },
  heading: {
    keys: {
      font: 'css',
      fontWeight: 'css',
      color: 'css',
      lineHeight: 'css',
      letterSpacing: 'css',
      marginTop: 'css',
      marginBottom: 'css',
      markerGlyph: 'css',
      decor: DECORS,
      align: ['left', 'center'],
    },
  },
  headingSizes: { keys: { h1: 'css', h2: 'css', h3: 'css', h4: 'css', h5: 'css', h6: 'css' } },
  quote: {
    keys: {
      background: 'css',
      color: 'css',
      borderLeft: 'css',
      borderRadius: 'css',
      padding: 'css',
      margin: 'css',
      fontStyle: 'css',
      markGlyph: 'css',
      bigMark: 'bool',
      style: ['bar', 'card', 'bracket', 'pull'],
    },
    extra: true,
  },
  callout: {
    keys: {
      background: 'css',
      color: 'css',
      borderLeft: 'css',
      borderRadius: 'css',
      padding: 'css',
      margin: 'css',
      badgeBg: 'css',
      badgeColor: 'css',
    },
    extra: true,
  },
  code: {
    keys: { background: 'css', color: 'css', borderRadius: 'css', padding: 'css', fontSize: 'css' },
    extra: true,
  },
  codeBlock: {
    keys: {
      background: 'css',
      color: 'css',
      borderRadius: 'css',
      padding: 'css',
      fontSize: 'css',
      lineHeight: 'css',
      chrome: ['none', 'dots', 'lang'],
    },
    extra: true,
  },
  link: { keys: { color: 'css', textDecoration: 'css' } },
  list: { keys: { bullet: 'css', bulletColor: 'css', ordered: ['plain', 'accent', 'pill'] } },
  table: {
    keys: {
      borderColor: 'css',
      headBg: 'css',
      headColor: 'css',
      fontSize: 'css',
      cellPadding: 'css',
      stripeBg: 'css',
      style: ['grid', 'minimal', 'striped'],
    },
  },
  hr: {
    keys: {
      color: 'css',
      margin: 'css',
      glyph: 'css',
      width: 'css',
      style: ['line', 'dashed', 'dotted', 'double', 'glyph'],
    },
  },
  img: { keys: { borderRadius: 'css', margin: 'css', frame: 'css', caption: 'bool' } },
  mark: { keys: { background: 'css', color: 'css', borderRadius: 'css', padding: 'css' } },
  footnote: { keys: { refColor: 'css', blockBorder: 'css', textColor: 'css', numColor: 'css', textSize: 'css' } },
};

const TOP_LEVEL_CSS = [
  'mono',
  'accent',
  'accentSoft',
  'pMargin',
  'listPaddingLeft',
  'listItemMargin',
  'strongColor',
  'delColor',
] as const;

const has = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

function acceptKey(kind: Kind, v: Json): string | boolean | undefined {
  if (kind === 'bool') return typeof v === 'boolean' ? v : undefined;
  if (kind === 'css') return cssValue(v);
  return typeof v === 'string' && kind.includes(v) ? v : undefined;
}

function readExtra(v: Json): CssMap {
  const out: CssMap = {};
  if (!isObject(v)) return out;
  for (const [k, raw] of Object.entries(v)) {
    if (!EXTRA_KEY_RE.test(k)) continue;
    const val = cssValue(raw);
    if (val !== undefined) out[k] = val;
  }
  return out;
}

function mergeObject(base: Record<string, unknown>, file: Json, rule: ObjectRule): Record<string, unknown> {
  if (!isObject(file)) return base;
  const accepted: Record<string, unknown> = {};
  let count = 0;
  for (const [key, kind] of Object.entries(rule.keys)) {
    if (!has(file, key)) continue;
    const v = acceptKey(kind, file[key]);
    if (v !== undefined) {
      accepted[key] = v;
      count++;
    }
  }
  const extra = rule.extra && has(file, 'extra') ? readExtra(file.extra) : {};
  const extraCount = Object.keys(extra).length;
  if (count === 0 && extraCount === 0) return base;
  const merged: Record<string, unknown> = { ...base, ...accepted };
  if (extraCount > 0) merged.extra = { ...((base.extra as CssMap | undefined) ?? {}), ...extra };
  return merged;
}

/**
 * Turns the JSON value of a custom theme file into a complete theme built on
 * a built-in base, or undefined when the file cannot be a theme.
 */
export function resolveCustomTheme(value: Json): Theme | undefined {
  if (!isObject(value)) return undefined;
  const id = typeof value.id === 'string' ? value.id.trim() : '';
  const name = typeof value.name === 'string' ? value.name.trim() : '';
  if (!ID_RE.test(id)) return undefined;
  if (name === '' || charCount(name) > 24) return undefined;
  if (isBuiltinId(id)) return undefined;

  // Only built-ins can be a base: a custom base id falls back to "classic".
  const base = builtinTheme(typeof value.base === 'string' ? value.base : undefined);
  const out: Record<string, unknown> = { ...base, id, name };

  if (typeof value.description === 'string' && value.description.trim() !== '') {
    out.description = firstChars(value.description.trim(), 60);
  }
  if (value.appearance === 'dark' || value.appearance === 'light') out.appearance = value.appearance;
  if (value.codePaletteMode === 'dark' || value.codePaletteMode === 'light')
    out.codePaletteMode = value.codePaletteMode;

  for (const key of TOP_LEVEL_CSS) {
    if (!has(value, key)) continue;
    const v = cssValue(value[key]);
    if (v !== undefined) out[key] = v;
  }

  for (const [key, rule] of Object.entries(OBJECT_RULES)) {
    if (!has(value, key)) continue;
    out[key] = mergeObject(base[key as keyof Theme] as unknown as Record<string, unknown>, value[key], rule);
  }

  if (isObject(value.codePalette)) {
    const entries: Record<string, string> = {};
    let count = 0;
    for (const [k, raw] of Object.entries(value.codePalette)) {
      if (!PALETTE_KEY_RE.test(k)) continue;
      const v = cssValue(raw);
      if (v !== undefined) {
        entries[k] = v;
        count++;
      }
    }
    if (count > 0) out.codePalette = { ...base.codePalette, ...entries };
  }

  return out as unknown as Theme;
}
