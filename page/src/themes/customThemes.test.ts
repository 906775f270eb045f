import { describe, expect, it } from 'vitest';

import { buildCustomList, currentTheme, newlyAddedTheme } from './customThemes';

const file = (id: string, name: string, extra: Record<string, unknown> = {}) => ({ id, name, ...extra });

describe('custom theme list', () => {
  it('keeps the first of two files with one id, in listing order', () => {
    const list = buildCustomList([
      file('twin', '甲', { accent: '#111111' }),
      file('twin', '乙', { accent: '#222222' }),
    ]);
    expect(list).toHaveLength(1);
    expect(list[0].name).toBe('甲');
    expect(list[0].accent).toBe('#111111');
  });

  it('drops rejected values before they can take an id', () => {
    const list = buildCustomList([file('twin', ''), file('twin', '好'), 'text', null, file('classic', '冒名')]);
    expect(list.map((t) => t.name)).toEqual(['好']);
  });

  it('sorts by name with Chinese collation, keeping listing order for equal names', () => {
    const names = ['青瓷', 'Zed', '暗夜', 'alpha', '白鹭'];
    const list = buildCustomList(names.map((n, i) => file('t' + i, n)));
    const collator = new Intl.Collator('zh-CN');
    expect(list.map((t) => t.name)).toEqual([...names].sort(collator.compare));
    const same = buildCustomList([file('b', '同名'), file('a', '同名')]);
    expect(same.map((t) => t.id)).toEqual(['b', 'a']);
  });

  it('finds the current theme among custom ones, else the built-in lookup', () => {
    const customs = buildCustomList([file('celadon', '青瓷', { base: 'minimal' })]);
    expect(currentTheme('celadon', customs).name).toBe('青瓷');
    expect(currentTheme('editorial', customs).id).toBe('editorial');
    expect(currentTheme('gone', customs).id).toBe('classic');
  });

  it('names the first theme the previous list lacked, never on the first load', () => {
    const list = buildCustomList([file('a', '甲'), file('b', '乙'), file('c', '丙')]);
    expect(newlyAddedTheme(null, list)).toBeNull();
    expect(newlyAddedTheme(['a', 'b', 'c'], list)).toBeNull();
    expect(newlyAddedTheme(['a'], list)?.id).toBe(list.find((t) => t.id !== 'a')!.id);
  });
});
