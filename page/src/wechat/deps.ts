// What the WeChat client needs from the outside world. The page uses the
// shell's HTTP service, the host's endpoints and the web view's image codec;
// tests swap in Node equivalents.
import * as appConfig from '../platform/appConfig';
import { endpoints } from '../platform/endpoints';
import { httpFetch, type HttpFetcher } from '../platform/http';
import { fetchImageDataUrl } from '../platform/remoteImages';
import { fitImageUnder, measureImage } from '../workspace/imageIntake';

export interface ImageSize {
  w: number;
  h: number;
  bytes: number;
}

export interface WechatDeps {
  http: HttpFetcher;
  /** A remote image as a data URL (through `http`), or null. */
  fetchImage(url: string): Promise<string | null>;
  /** The settings store the token and upload caches live in. */
  settings: { get(key: string): string | null; set(key: string, value: string): void; remove(key: string): void };
  apiBase(): Promise<string>;
  ipLookupUrl(): Promise<string>;
  /** Upload fit: a data URL within `limit` bytes; JPEG and PNG within it unchanged. */
  fit(dataUrl: string, limit: number): Promise<string>;
  measure(dataUrl: string): Promise<ImageSize>;
  now(): number;
  log(line: string): void;
  /** Time limit of one API request. */
  timeoutMs: number;
}

const defaults: WechatDeps = {
  http: httpFetch,
  fetchImage: (url) => fetchImageDataUrl(url, { fetcher: deps.http }),
  settings: { get: appConfig.get, set: appConfig.set, remove: appConfig.remove },
  apiBase: async () => (await endpoints()).wechatApiBase,
  ipLookupUrl: async () => (await endpoints()).ipLookupUrl,
  fit: fitImageUnder,
  measure: measureImage,
  now: () => Date.now(),
  log: (line) => console.info(line),
  timeoutMs: 60000,
};

export const deps: WechatDeps = { ...defaults };

/** Tests: replace some of the dependencies; `null` restores the defaults. */
export function setWechatDeps(patch: Partial<WechatDeps> | null): void {
  Object.assign(deps, patch === null ? defaults : patch);
}
