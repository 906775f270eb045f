import { describe, expect, it } from 'vitest';
import { CLASSIC, builtinTheme, cssValue, resolveCustomTheme } from './index';

const file = (extra: Record<string, unknown> = {}) => ({ id: 'celadon', name: '青瓷', ...extra });

describe('value rule', () => {
  it.each<[unknown, string | undefined]>([
    [16, '16'],
    [1.5, '1.5'],
    [-0.2, '-0.2'],
    [Infinity, undefined],
    ['  12px  ', '12px'],
    ["Georgia, 'Songti SC', serif", "Georgia, 'Songti SC', serif"],
    ['"Songti SC", serif', undefined],
    ['a<b', undefined],
    ['a>b', undefined],
    ['red\n', 'red'],
    ['re\td', undefined],
    ['', undefined],
    ['   ', undefined],
    ['x'.repeat(240), 'x'.repeat(240)],
    ['x'.repeat(241), undefined],
    [true, undefined],
    [null, undefined],
    [{}, undefined],
    [['12px'], undefined],
  ])('%j → %j', (input, want) => {
    expect(cssValue(input)).toBe(want);
  });
});

describe('custom theme resolution', () => {
  it.each<[string, unknown]>([
    ['a string', 'celadon'],
    ['an array', [file()]],
    ['null', null],
    ['a built-in id', file({ id: 'classic' })],
    ['an id starting with "-"', file({ id: '-celadon' })],
    ['an id with a space inside', file({ id: 'cel adon' })],
    ['an id of 65 characters', file({ id: 'a'.repeat(65) })],
    ['a numeric id', file({ id: 42 })],
    ['a missing name', { id: 'celadon' }],
    ['a blank name', file({ name: '   ' })],
    ['a name of 25 characters', file({ name: '青'.repeat(25) })],
  ])('rejects %s', (_label, value) => {
    expect(resolveCustomTheme(value)).toBeUndefined();
  });

  it.each<[string, unknown]>([
    ['an id of 64 characters', file({ id: 'A'.repeat(64) })],
    ['a name of 24 characters', file({ name: '青'.repeat(24) })],
    ['an id with "_" and "-"', file({ id: 'my_theme-2' })],
  ])('accepts %s', (_label, value) => {
    expect(resolveCustomTheme(value)).toBeDefined();
  });

  it('trims id and name and starts from classic without a base', () => {
    const t = resolveCustomTheme(file({ id: '  celadon ', name: ' 青瓷 ' }))!;
    expect(t.id).toBe('celadon');
    expect(t.name).toBe('青瓷');
    expect({ ...t, id: 'classic', name: CLASSIC.name }).toEqual(CLASSIC);
  });

  it.each<[string, unknown, string]>([
    ['a built-in base', 'graphite', 'graphite'],
    ['an unknown base', 'nope', 'classic'],
    ['a custom theme as base', 'celadon', 'classic'],
    ['a non-string base', 3, 'classic'],
  ])('takes %s', (_label, base, want) => {
    const t = resolveCustomTheme(file({ id: 'other', base }))!;
    expect(t.accent).toBe(builtinTheme(want).accent);
    expect(t.body).toBe(builtinTheme(want).body);
  });

  it.each<[unknown, string]>([
    ['x'.repeat(80), 'x'.repeat(60)],
    ['  一句话  ', '一句话'],
    ['   ', CLASSIC.description],
    [7, CLASSIC.description],
  ])('description %j becomes %j', (description, want) => {
    expect(resolveCustomTheme(file({ description }))!.description).toBe(want);
  });

  it.each<[string, unknown, string]>([
    ['appearance', 'dark', 'dark'],
    ['appearance', 'Dark', 'light'],
    ['codePaletteMode', 'dark', 'dark'],
    ['codePaletteMode', true, 'light'],
  ])('%s %j gives %j', (key, value, want) => {
    expect(resolveCustomTheme(file({ [key]: value }))![key as 'appearance']).toBe(want);
  });

  it('takes a numeric font size as the bare number', () => {
    expect(resolveCustomTheme(file({ body: { fontSize: 16 } }))!.body.fontSize).toBe('16');
  });

  it.each<[string, Record<string, unknown>, (t: ReturnType<typeof resolveCustomTheme>) => unknown, unknown]>([
    ['an unknown decor', { heading: { decor: 'wavy' } }, (t) => t!.heading.decor, 'none'],
    ['a known decor', { heading: { decor: 'boxed' } }, (t) => t!.heading.decor, 'boxed'],
    ['indent as a string', { body: { indent: 'true' } }, (t) => t!.body.indent, undefined],
    ['indent as a boolean', { body: { indent: true } }, (t) => t!.body.indent, true],
    ['caption as a number', { img: { caption: 1 } }, (t) => t!.img.caption, undefined],
    ['a quoted font family', { body: { font: '"Songti SC", serif' } }, (t) => t!.body.font, CLASSIC.body.font],
    [
      'a single-quoted font family',
      { body: { font: "'Songti SC', serif" } },
      (t) => t!.body.font,
      "'Songti SC', serif",
    ],
    ['an empty bullet', { list: { bullet: '' } }, (t) => t!.list.bullet, '•'],
    ['an unknown key', { list: { marker: '+' } }, (t) => t!.list, CLASSIC.list],
    ['a non-object member', { quote: 'bar' }, (t) => t!.quote, CLASSIC.quote],
    ['an accepted top-level value', { accent: ' #123456 ' }, (t) => t!.accent, '#123456'],
    ['a rejected top-level value', { accent: 'red"' }, (t) => t!.accent, CLASSIC.accent],
  ])('handles %s', (_label, extra, pick, want) => {
    expect(pick(resolveCustomTheme(file(extra)))).toEqual(want);
  });

  it('overlays accepted keys on the base object and leaves untouched objects shared', () => {
    const t = resolveCustomTheme(file({ heading: { color: '#111111', decor: 'oops' } }))!;
    expect(t.heading).toEqual({ ...CLASSIC.heading, color: '#111111' });
    expect(t.quote).toBe(CLASSIC.quote);
  });

  it('ignores camel-case extra keys and extra outside the four members', () => {
    const t = resolveCustomTheme(
      file({ code: { extra: { boxShadow: 'none' } }, table: { extra: { border: 'none' } } }),
    )!;
    expect(t.code).toBe(CLASSIC.code);
    expect(t.table).toBe(CLASSIC.table);
  });

  it('adds an extra-only quote entry to the inherited keys and extra', () => {
    const t = resolveCustomTheme(file({ base: 'cream', quote: { extra: { 'border-top': '1px solid #eee' } } }))!;
    const cream = builtinTheme('cream').quote;
    expect(t.quote).toEqual({
      ...cream,
      extra: { 'box-shadow': '0 3px 14px rgba(160,110,40,.12)', 'border-top': '1px solid #eee' },
    });
  });

  it.each<[string, unknown, boolean]>([
    ['too short', { x: 'none' }, false],
    ['with digits', { 'border2-top': 'none' }, false],
    ['upper case', { 'Border-top': 'none' }, false],
    ['41 characters', { ['a'.repeat(41)]: 'none' }, false],
    ['a bad value', { 'box-shadow': 'a<b' }, false],
    ['hyphenated', { 'box-shadow': 'none' }, true],
  ])('an extra key %s is taken: %s', (_label, extra, taken) => {
    const t = resolveCustomTheme(file({ callout: { extra } }))!;
    expect(t.callout !== CLASSIC.callout).toBe(taken);
  });

  it('replaces single palette entries and keeps the rest of the base palette', () => {
    const t = resolveCustomTheme(
      file({ base: 'dark', codePalette: { 'hljs-keyword': '#ff0000', 'bad key!': '#000', x: '#000' } }),
    )!;
    expect(t.codePalette).toEqual({ ...builtinTheme('dark').codePalette, 'hljs-keyword': '#ff0000' });
  });

  it('keeps the base palette when no entry is accepted', () => {
    const t = resolveCustomTheme(file({ codePalette: { 'hljs-keyword': null, h1: '#000' } }))!;
    expect(t.codePalette).toBe(CLASSIC.codePalette);
  });

  it('drops members it does not know, base included', () => {
    const t = resolveCustomTheme(file({ base: 'ink', whatever: 1 })) as unknown as Record<string, unknown>;
    expect('base' in t).toBe(false);
    expect('whatever' in t).toBe(false);
  });
});
