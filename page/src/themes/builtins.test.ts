import { describe, expect, it } from 'vitest';
import {
  BUILTIN_THEMES,
  CLASSIC,
  DARK_PALETTE,
  DARK_THEMES,
  LIGHT_PALETTE,
  LIGHT_THEMES,
  MONO_STACK,
  builtinTheme,
} from './index';

describe('built-in list', () => {
  it('keeps the picker order and splits it by appearance', () => {
    expect(BUILTIN_THEMES.map((t) => t.id)).toEqual([
      'classic',
      'minimal',
      'editorial',
      'ink',
      'cream',
      'sakura',
      'typewriter',
      'indigo',
      'dark',
      'midnight',
      'graphite',
      'night-sakura',
    ]);
    expect(LIGHT_THEMES.map((t) => t.id)).toEqual(BUILTIN_THEMES.slice(0, 8).map((t) => t.id));
    expect(DARK_THEMES.map((t) => t.id)).toEqual(['dark', 'midnight', 'graphite', 'night-sakura']);
  });

  it.each([['classic'], ['dark'], ['night-sakura']])('finds %s by id', (id) => {
    expect(builtinTheme(id).id).toBe(id);
  });

  it.each([[''], ['deleted-custom'], [undefined], [null], ['constructor']])('falls back to classic for %j', (id) => {
    expect(builtinTheme(id)).toBe(CLASSIC);
  });
});

describe('classic record', () => {
  it('lists its fields in the serialised order and nothing optional beyond its rows', () => {
    expect(Object.keys(CLASSIC)).toEqual([
      'id',
      'name',
      'description',
      'appearance',
      'mono',
      'body',
      'accent',
      'heading',
      'headingSizes',
      'pMargin',
      'list',
      'quote',
      'callout',
      'code',
      'codeBlock',
      'link',
      'listPaddingLeft',
      'listItemMargin',
      'table',
      'hr',
      'img',
      'strongColor',
      'delColor',
      'mark',
      'footnote',
      'codePalette',
      'codePaletteMode',
    ]);
    expect(Object.keys(CLASSIC.body)).toEqual(['font', 'fontSize', 'lineHeight', 'color']);
    expect(Object.keys(CLASSIC.heading)).toEqual([
      'font',
      'fontWeight',
      'color',
      'lineHeight',
      'letterSpacing',
      'marginTop',
      'marginBottom',
      'decor',
    ]);
    expect(CLASSIC.list).toEqual({ bullet: '•', ordered: 'accent' });
    expect(Object.keys(CLASSIC.quote)).toEqual([
      'background',
      'color',
      'borderLeft',
      'borderRadius',
      'padding',
      'margin',
    ]);
    expect(Object.keys(CLASSIC.callout)).toEqual(Object.keys(CLASSIC.quote));
    expect(Object.keys(CLASSIC.code)).toEqual(['background', 'color', 'borderRadius', 'padding', 'fontSize']);
    expect(Object.keys(CLASSIC.codeBlock)).toEqual([
      'background',
      'color',
      'borderRadius',
      'padding',
      'fontSize',
      'lineHeight',
    ]);
    expect(Object.keys(CLASSIC.table)).toEqual(['borderColor', 'headBg', 'headColor', 'fontSize', 'cellPadding']);
    expect(CLASSIC.hr).toEqual({ color: '#e5e3dc', margin: '28px 0' });
    expect(CLASSIC.img).toEqual({ borderRadius: '8px', margin: '16px auto' });
    expect('accentSoft' in CLASSIC).toBe(false);
  });
});

describe.each(BUILTIN_THEMES.map((t) => [t.id, t] as const))('%s', (_id, theme) => {
  it('shares the fixed values and the palette of its appearance', () => {
    expect(theme.mono).toBe(MONO_STACK);
    expect(theme.link.textDecoration).toBe('underline');
    expect(theme.footnote.textSize).toBe('12px');
    expect(theme.codePaletteMode).toBe(theme.appearance);
    expect(theme.codePalette).toEqual(theme.appearance === 'dark' ? DARK_PALETTE : LIGHT_PALETTE);
    expect(Object.keys(theme.codePalette)).toHaveLength(31);
  });

  it('holds no value that could break out of a style attribute', () => {
    const walk = (v: unknown): string[] =>
      typeof v === 'string' ? [v] : v && typeof v === 'object' ? Object.values(v).flatMap(walk) : [];
    for (const s of walk(theme)) expect(s).not.toMatch(/["<>]/);
  });
});

it.each(DARK_THEMES.map((t) => [t.id, t] as const))('dark theme %s sets a paper colour', (_id, theme) => {
  expect(theme.body.bg).toMatch(/^#[0-9a-f]{6}$/);
});

// One row per theme: the structural choices that set the themes apart.
const STRUCTURE: [string, Record<string, unknown>][] = [
  [
    'classic',
    {
      decor: 'none',
      quote: undefined,
      hr: undefined,
      bullet: '•',
      ordered: 'accent',
      chrome: undefined,
      table: undefined,
      bg: undefined,
    },
  ],
  [
    'minimal',
    {
      decor: 'none',
      hr: 'line',
      hrWidth: '15%',
      bullet: '—',
      bulletColor: '#a8a49c',
      ordered: 'plain',
      table: 'minimal',
    },
  ],
  [
    'editorial',
    {
      decor: 'numbered',
      quote: 'pull',
      fontStyle: 'italic',
      hr: 'glyph',
      glyph: '❋',
      bullet: '▪',
      table: 'minimal',
      align: 'justify',
      caption: true,
    },
  ],
  [
    'ink',
    {
      decor: 'center-rule',
      quote: 'bracket',
      marks: '「」',
      fontStyle: 'italic',
      hr: 'dotted',
      bullet: '○',
      indent: true,
      caption: true,
    },
  ],
  [
    'cream',
    {
      decor: 'band',
      quote: 'card',
      hr: 'dashed',
      bullet: '◆',
      ordered: 'pill',
      chrome: 'lang',
      bg: '#fbf3e4',
      frame: '3px solid #f0e6d2',
    },
  ],
  [
    'sakura',
    {
      decor: 'marker',
      markerGlyph: '❁',
      quote: 'card',
      hr: 'glyph',
      glyph: '✿',
      bullet: '❀',
      ordered: 'pill',
      bg: '#fffafc',
    },
  ],
  [
    'typewriter',
    {
      decor: 'marker',
      markerGlyph: '#',
      quote: undefined,
      hr: 'dashed',
      bullet: '*',
      ordered: 'plain',
      table: 'grid',
      bg: '#f7f2e7',
    },
  ],
  ['indigo', { decor: 'left-bar', quote: 'card', hr: undefined, bullet: '▸', chrome: 'lang', table: 'striped' }],
  [
    'dark',
    {
      decor: 'marker',
      markerGlyph: '$',
      hr: 'dashed',
      bullet: '›',
      ordered: 'plain',
      chrome: 'dots',
      table: 'striped',
      bg: '#0d1117',
    },
  ],
  [
    'midnight',
    {
      decor: 'band',
      quote: 'pull',
      fontStyle: undefined,
      hr: 'glyph',
      glyph: '◈',
      ordered: 'pill',
      table: 'striped',
      bg: '#161b26',
    },
  ],
  ['graphite', { decor: 'rule', hr: 'double', bullet: '—', ordered: 'accent', table: 'minimal', bg: '#1c1c1e' }],
  [
    'night-sakura',
    {
      decor: 'center-rule',
      quote: 'bracket',
      marks: '『』',
      fontStyle: 'italic',
      hr: 'glyph',
      glyph: '✦',
      bullet: '❖',
      bg: '#1a1520',
      caption: true,
    },
  ],
];

describe('structural choices', () => {
  it.each(STRUCTURE)('%s', (id, want) => {
    const t = builtinTheme(id);
    const got: Record<string, unknown> = {
      decor: t.heading.decor,
      markerGlyph: t.heading.markerGlyph,
      quote: t.quote.style,
      fontStyle: t.quote.fontStyle,
      marks: t.quote.markGlyph,
      hr: t.hr.style,
      glyph: t.hr.glyph,
      hrWidth: t.hr.width,
      bullet: t.list.bullet,
      bulletColor: t.list.bulletColor,
      ordered: t.list.ordered,
      chrome: t.codeBlock.chrome,
      table: t.table.style,
      bg: t.body.bg,
      indent: t.body.indent,
      align: t.body.align,
      caption: t.img.caption,
      frame: t.img.frame,
    };
    for (const [k, v] of Object.entries(want)) expect(got[k], k).toBe(v);
  });

  it('never sets a big quote mark', () => {
    expect(BUILTIN_THEMES.filter((t) => t.quote.bigMark !== undefined)).toEqual([]);
  });
});
