// The WeChat account settings as far as the settings dialog edits them: one JSON
// text under the setting "wechat", merged over the defaults.
import * as appConfig from '../platform/appConfig';

export interface WechatAccount {
  appid: string;
  secret: string;
  author: string;
  sourceUrl: string;
  openComment: boolean;
  [extra: string]: unknown;
}

export const ACCOUNT_DEFAULTS: WechatAccount = {
  appid: '',
  secret: '',
  author: '',
  sourceUrl: '',
  openComment: true,
};

export function readAccount(): WechatAccount {
  const raw = appConfig.get('wechat');
  if (!raw) return { ...ACCOUNT_DEFAULTS };
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return { ...ACCOUNT_DEFAULTS };
    return { ...ACCOUNT_DEFAULTS, ...(parsed as Record<string, unknown>) } as WechatAccount;
  } catch {
    return { ...ACCOUNT_DEFAULTS };
  }
}

export function isConfigured(a: WechatAccount): boolean {
  return String(a.appid).trim() !== '' && String(a.secret).trim() !== '';
}

const subscribers = new Set<() => void>();

/** Hears every change made through `updateAccount`; returns the unsubscribe function. */
export function subscribeAccount(fn: () => void): () => void {
  subscribers.add(fn);
  return () => {
    subscribers.delete(fn);
  };
}

/** Merges and saves; a changed AppID or AppSecret drops the cached access token. */
export function updateAccount(patch: Partial<WechatAccount>): WechatAccount {
  const before = readAccount();
  const next = { ...before, ...patch };
  if (next.appid !== before.appid || next.secret !== before.secret) appConfig.remove('wechat-token');
  appConfig.set('wechat', JSON.stringify(next));
  for (const fn of [...subscribers]) fn();
  return next;
}
