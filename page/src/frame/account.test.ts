import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { isConfigured, readAccount, updateAccount } from './account';
import * as appConfig from '../platform/appConfig';
import { setTransport } from '../platform/bridge';

describe('account settings', () => {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  beforeEach(async () => {
    calls.length = 0;
    appConfig.resetForTests();
    setTransport({
      async invoke(name, args) {
        calls.push({ name, args });
        if (name === 'config_load') return { wechat: '{"appid":"wx1","author":"我","extra":1}', 'wechat-token': '{}' };
        return null;
      },
      async listen() {
        return () => {};
      },
    });
    await appConfig.load();
  });
  afterEach(() => setTransport(null));

  it('merges the stored JSON over the defaults, keeping unknown fields', () => {
    expect(readAccount()).toEqual({
      appid: 'wx1',
      secret: '',
      author: '我',
      sourceUrl: '',
      openComment: true,
      extra: 1,
    });
    expect(isConfigured(readAccount())).toBe(false);
  });

  it('saves the whole record and drops the token cache when credentials change', () => {
    updateAccount({ secret: 's3' });
    expect(JSON.parse(appConfig.get('wechat')!)).toMatchObject({ appid: 'wx1', secret: 's3', author: '我', extra: 1 });
    expect(appConfig.get('wechat-token')).toBeNull();
    expect(isConfigured(readAccount())).toBe(true);
  });

  it('reads an unparseable value as the defaults', () => {
    appConfig.set('wechat', '{oops');
    expect(readAccount().appid).toBe('');
  });
});
