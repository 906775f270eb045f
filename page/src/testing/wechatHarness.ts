// Shared set-up of the WeChat unit tests: the stand-in, a Node HTTP client, a
// settings store behind a fake host, and image tools that read PNG headers.
import { createHash } from 'node:crypto';

import * as appConfig from '../platform/appConfig';
import type { WechatAccount } from '../frame/account';
import { setTransport } from '../platform/bridge';
import { nodeFetcher } from './nodeHttp';
import { imageSize, makePng } from './png';
import { WechatStandIn } from './wechatStandIn';
import { estimateDataUrlBytes } from '../workspace/imageMath';
import { setWechatDeps } from '../wechat/deps';

export interface Harness {
  standIn: WechatStandIn;
  settings: WechatAccount;
  logs: string[];
  requests: { method: string; url: string; headers: Record<string, string> }[];
  clock: { now: number };
}

export function pngDataUrl(w: number, h: number, seed = 0): string {
  return 'data:image/png;base64,' + makePng(w, h, seed).toString('base64');
}

export function sha256Hex(text: string): string {
  return createHash('sha256').update(text, 'utf8').digest('hex');
}

export async function startHarness(): Promise<Harness> {
  const standIn = new WechatStandIn();
  await standIn.start();
  const logs: string[] = [];
  const requests: Harness['requests'] = [];
  const clock = { now: 1_800_000_000_000 };
  appConfig.resetForTests();
  setTransport({
    async invoke(name) {
      if (name === 'config_load') return {};
      return null;
    },
    async listen() {
      return () => {};
    },
  });
  await appConfig.load();
  setWechatDeps({
    http: nodeFetcher({ plainHttpsHosts: ['127.0.0.1'], log: requests }),
    apiBase: async () => standIn.base,
    ipLookupUrl: async () => standIn.ipLookupUrl,
    fit: async (dataUrl) => dataUrl,
    measure: async (dataUrl) => {
      const comma = dataUrl.indexOf(',');
      const size = imageSize(Buffer.from(dataUrl.slice(comma + 1), 'base64'));
      if (!size) throw new Error('图片解码失败');
      return { ...size, bytes: estimateDataUrlBytes(dataUrl) };
    },
    now: () => clock.now,
    log: (line) => logs.push(line),
    timeoutMs: 10000,
  });
  const settings: WechatAccount = {
    appid: standIn.appid,
    secret: standIn.secret,
    author: '',
    sourceUrl: '',
    openComment: true,
  };
  return { standIn, settings, logs, requests, clock };
}

export async function stopHarness(h: Harness | undefined): Promise<void> {
  setWechatDeps(null);
  setTransport(null);
  await h?.standIn.stop();
}
