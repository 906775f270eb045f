import { describe, expect, it } from 'vitest';
import { CLASSIC, applyDensity, densityPreset, densityScale, scaleLength, scaleLineHeight } from './index';

describe('density presets', () => {
  it.each([
    ['compact', '紧凑'],
    ['standard', '标准'],
    ['roomy', '宽松'],
    ['unknown', '标准'],
    [undefined, '标准'],
  ])('%s is shown as %s', (id, name) => {
    expect(densityPreset(id).name).toBe(name);
  });

  it.each([
    ['compact', '14.72px', '1.645', '11.48px', '14.35px 0'],
    ['roomy', '17.28px', '1.855', '21.08px', '26.35px 0'],
    ['standard', '16px', '1.75', '16px', '20px 0'],
  ])('scales classic %s to size %s, line %s, paragraph margin %s, quote margin %s', (id, size, line, pm, qm) => {
    const t = applyDensity(CLASSIC, densityScale(id));
    expect([t.body.fontSize, t.body.lineHeight, t.pMargin, t.quote.margin]).toEqual([size, line, pm, qm]);
  });

  it('scales sizes by the font factor, spacing by font × margin, and leaves the rest alone', () => {
    const t = applyDensity(CLASSIC, densityScale('compact'));
    expect(t.headingSizes).toEqual({
      h1: '25.76px',
      h2: '22.08px',
      h3: '19.32px',
      h4: '17.48px',
      h5: '15.64px',
      h6: '14.72px',
    });
    expect(t.heading.lineHeight).toBe('1.3159999999999998');
    expect([t.heading.marginTop, t.heading.marginBottom]).toEqual(['20.09px', '8.61px']);
    expect([t.table.fontSize, t.footnote.textSize]).toEqual(['13.8px', '11.04px']);
    expect([t.callout.margin, t.hr.margin, t.img.margin, t.listItemMargin]).toEqual([
      '14.35px 0',
      '20.09px 0',
      '11.48px auto',
      '4.31px 0',
    ]);
    expect([
      t.codeBlock.fontSize,
      t.code.fontSize,
      t.quote.padding,
      t.listPaddingLeft,
      t.heading.letterSpacing,
    ]).toEqual(['14px', '0.9em', '12px 16px', '26px', '0.5px']);
    expect(CLASSIC.body.fontSize).toBe('16px');
  });

  it.each<[string, number, string]>([
    ['20px 0', 0.7176, '14.35px 0'],
    ['16px', 1, '16px'],
    ['-4px 2px', 1.5, '-6px 3px'],
    ['1.25px', 2, '2.5px'],
    ['0 auto', 2, '0 auto'],
    ['1em', 2, '1em'],
    ['calc(100% - 10px)', 0.5, 'calc(100% - 5px)'],
  ])('length %s × %s = %s', (v, k, want) => {
    expect(scaleLength(v, k)).toBe(want);
  });

  it.each<[string, number, string]>([
    ['1.4', 0.94, '1.3159999999999998'],
    ['1.75', 1.06, '1.855'],
    ['normal', 0.94, 'normal'],
  ])('line height %s × %s = %s', (v, k, want) => {
    expect(scaleLineHeight(v, k)).toBe(want);
  });
});
