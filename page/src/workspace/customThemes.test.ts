import { afterEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../platform/bridge';
import { buildCustomList } from '../themes/customThemes';
import type { Theme } from '../themes/theme';
import { createCustomThemes, deleteCustomTheme, readCustomThemes, type CustomThemesSource } from './customThemes';

const file = (id: string, name: string, extra: Record<string, unknown> = {}) => ({ id, name, ...extra });

afterEach(() => setTransport(null));

describe('loading from the host', () => {
  it('reads an empty list when themes_read fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    setTransport({
      invoke: () => Promise.reject('坏了'),
      listen: () => Promise.resolve(() => {}),
    });
    expect(await readCustomThemes()).toEqual([]);
    expect(warn).toHaveBeenCalledWith('自定义主题读不了', '坏了');
  });

  function fakeSource() {
    const reads: ((themes: Theme[]) => void)[] = [];
    let onChange: (() => void) | null = null;
    let unsubscribed = 0;
    const source: CustomThemesSource = {
      read: () => new Promise<Theme[]>((resolve) => reads.push(resolve)),
      subscribe: (fn) => {
        onChange = fn;
        return Promise.resolve(() => {
          unsubscribed++;
          onChange = null;
        });
      },
    };
    return { source, reads, fire: () => onChange?.(), unsubscribed: () => unsubscribed };
  }
  const flush = () => new Promise((r) => setTimeout(r, 0));

  it('loads on start, reloads on every change and discards late reloads after the stop', async () => {
    const fake = fakeSource();
    const themes = createCustomThemes(fake.source);
    expect(themes.getSnapshot().loaded).toBe(false);
    const seen: number[] = [];
    const off = themes.subscribe(() => seen.push(themes.getSnapshot().themes.length));
    await flush();
    fake.reads[0](buildCustomList([file('a', '甲')]));
    await flush();
    expect(themes.getSnapshot()).toMatchObject({ loaded: true });
    expect(themes.getSnapshot().themes.map((t) => t.id)).toEqual(['a']);

    fake.fire();
    fake.fire();
    expect(fake.reads).toHaveLength(3);
    // An older reload finishing last never overwrites a newer one.
    fake.reads[2](buildCustomList([file('a', '甲'), file('b', '乙')]));
    await flush();
    fake.reads[1](buildCustomList([]));
    await flush();
    expect(themes.getSnapshot().themes).toHaveLength(2);

    fake.fire();
    off();
    expect(fake.unsubscribed()).toBe(1);
    fake.reads[3](buildCustomList([file('z', '迟')]));
    await flush();
    expect(themes.getSnapshot()).toMatchObject({ loaded: false, themes: [] });
    expect(seen).toEqual([1, 2]);
  });
});

describe('deleting a custom theme', () => {
  it('falls back to classic when the chosen theme goes and reports it', async () => {
    const calls: unknown[] = [];
    setTransport({
      invoke: (name, args) => {
        calls.push([name, args]);
        return Promise.resolve(null);
      },
      listen: () => Promise.resolve(() => {}),
    });
    const setThemeId = vi.fn();
    const status = vi.fn();
    expect(await deleteCustomTheme('celadon', { chosenId: 'celadon', setThemeId, status })).toBe(true);
    expect(calls).toEqual([['theme_delete', { id: 'celadon' }]]);
    expect(setThemeId).toHaveBeenCalledWith('classic');
    expect(status).toHaveBeenCalledWith('主题已移到废纸篓');

    setThemeId.mockClear();
    await deleteCustomTheme('celadon', { chosenId: 'ink', setThemeId, status });
    expect(setThemeId).not.toHaveBeenCalled();
  });

  it('shows the error and keeps the choice on failure', async () => {
    setTransport({ invoke: () => Promise.reject('删不掉主题：权限不够'), listen: () => Promise.resolve(() => {}) });
    const setThemeId = vi.fn();
    const status = vi.fn();
    expect(await deleteCustomTheme('x', { chosenId: 'x', setThemeId, status })).toBe(false);
    expect(status).toHaveBeenCalledWith('删不掉主题：权限不够');
    expect(setThemeId).not.toHaveBeenCalled();
    setTransport({ invoke: () => Promise.reject(new Error('')), listen: () => Promise.resolve(() => {}) });
    await deleteCustomTheme('x', { chosenId: 'x', setThemeId, status });
    expect(status).toHaveBeenLastCalledWith('删不掉主题');
  });
});
