// Addresses of the outside services, as the host read them at start (each can
// be overridden by an environment variable, which is how tests point the app at
// local stand-ins). Outside the shell the built-in defaults apply.
import { inShell, invoke } from './bridge';

export interface Endpoints {
  wechatApiBase: string;
  ipLookupUrl: string;
  readerUrl: string;
  wechatArticleHost: string;
  updateFeed: string;
}

export const DEFAULT_ENDPOINTS: Endpoints = {
  wechatApiBase: 'https://api.weixin.qq.com',
  ipLookupUrl: 'https://api.ipify.org?format=json',
  readerUrl: 'https://r.jina.ai/',
  wechatArticleHost: 'mp.weixin.qq.com',
  updateFeed: 'https://github.com/pelleditor/pelleditor/releases/latest/download/latest.json',
};

let pending: Promise<Endpoints> | null = null;

/** The endpoints, asked of the host once per page load. */
export function endpoints(): Promise<Endpoints> {
  if (!pending) {
    pending = inShell()
      ? invoke<Endpoints>('app_endpoints').then((value) => ({ ...DEFAULT_ENDPOINTS, ...value }))
      : Promise.resolve(DEFAULT_ENDPOINTS);
  }
  return pending;
}

/** Tests: forget the cached answer. */
export function resetEndpoints(): void {
  pending = null;
}
