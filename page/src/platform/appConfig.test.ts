import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import * as appConfig from './appConfig';
import { setTransport, type Transport } from './bridge';

function fakeHost(handlers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const transport: Transport = {
    async invoke(name, args) {
      calls.push({ name, args });
      const h = handlers[name];
      if (!h) throw '没有这个命令 ' + name;
      return h(args);
    },
    async listen() {
      return () => {};
    },
  };
  setTransport(transport);
  return calls;
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('appConfig', () => {
  beforeEach(() => appConfig.resetForTests());
  afterEach(() => {
    setTransport(null);
    vi.restoreAllMocks();
  });

  it('warns when read before loading and answers from the empty cache', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(appConfig.get('ui.appearance')).toBeNull();
    expect(warn).toHaveBeenCalledWith('appConfig 还没初始化就被读了', 'ui.appearance');
  });

  it('loads string values and reads them without warning', async () => {
    fakeHost({ config_load: () => ({ 'ui.appearance': 'dark', odd: 3 }) });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await appConfig.load();
    expect(appConfig.isLoaded()).toBe(true);
    expect(appConfig.get('ui.appearance')).toBe('dark');
    expect(appConfig.get('odd')).toBeNull();
    expect(warn).not.toHaveBeenCalled();
  });

  it('treats a failed load as empty settings', async () => {
    fakeHost({ config_load: () => Promise.reject('坏了') });
    await appConfig.load();
    expect(appConfig.isLoaded()).toBe(true);
    expect(appConfig.get('anything')).toBeNull();
  });

  it('sets and removes at once, writing through without waiting', async () => {
    const calls = fakeHost({ config_load: () => ({}), config_write: () => null, config_remove: () => null });
    await appConfig.load();
    appConfig.set('reader-key', 'jina_x');
    expect(appConfig.get('reader-key')).toBe('jina_x');
    appConfig.remove('reader-key');
    expect(appConfig.get('reader-key')).toBeNull();
    await flush();
    expect(calls.slice(1)).toEqual([
      { name: 'config_write', args: { key: 'reader-key', value: 'jina_x' } },
      { name: 'config_remove', args: { key: 'reader-key' } },
    ]);
  });

  it('only warns when a write or removal fails, keeping the cached value', async () => {
    fakeHost({
      config_load: () => ({}),
      config_write: () => Promise.reject('存不了设置：磁盘满了'),
      config_remove: () => Promise.reject('存不了设置：只读'),
    });
    await appConfig.load();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    appConfig.set('a', '1');
    expect(appConfig.get('a')).toBe('1');
    appConfig.remove('b');
    await flush();
    expect(warn).toHaveBeenCalledWith('设置写盘失败', 'a', '存不了设置：磁盘满了');
    expect(warn).toHaveBeenCalledWith('设置删除失败', 'b', '存不了设置：只读');
  });
});
