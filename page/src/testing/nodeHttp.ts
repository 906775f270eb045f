// A Node implementation of the shell's HTTP service for unit tests. Failures
// read like the host's ("网络请求超时：<address>"), address included, so tests
// see what the page would see.
import { request } from 'node:http';

import { BridgeError } from '../platform/bridge';
import type { HttpFetcher } from '../platform/http';

export interface NodeFetcherOptions {
  /**
   * Hosts whose https addresses are fetched over plain http: the local image
   * stand-in has no certificate, the real service's TLS is the host's business.
   */
  plainHttpsHosts?: string[];
  /** Every request's method and address, in order. */
  log?: { method: string; url: string; headers: Record<string, string> }[];
}

export function nodeFetcher(options: NodeFetcherOptions = {}): HttpFetcher {
  return (url, init = {}) =>
    new Promise((resolve, reject) => {
      const method = init.method ?? 'GET';
      options.log?.push({ method, url, headers: init.headers ?? {} });
      let target = new URL(url);
      if (target.protocol === 'https:' && options.plainHttpsHosts?.includes(target.hostname)) {
        target = new URL(url.replace(/^https:/i, 'http:'));
      }
      if (target.protocol !== 'http:') {
        reject('网络请求失败：测试里不联网 ' + url);
        return;
      }
      const req = request(target, { method, headers: init.headers }, (res) => {
        const chunks: Buffer[] = [];
        let size = 0;
        res.on('data', (c: Buffer) => {
          size += c.length;
          // As the host does: a larger answer is cut off, not read whole.
          if (init.maxBytes != null && size > init.maxBytes) {
            req.destroy();
            reject(new BridgeError('回应太大，超过 ' + init.maxBytes + ' 字节：' + url, 'too_large'));
            return;
          }
          chunks.push(c);
        });
        res.on('end', () => {
          const headers: Record<string, string> = {};
          for (const [k, v] of Object.entries(res.headers)) if (typeof v === 'string') headers[k] = v;
          resolve({ status: res.statusCode ?? 0, headers, bytes: new Uint8Array(Buffer.concat(chunks)) });
        });
        res.on('error', (err) => reject('网络请求失败：' + err.message));
      });
      if (init.timeoutMs) {
        req.setTimeout(init.timeoutMs, () => {
          req.destroy();
          reject('网络请求超时：' + url);
        });
      }
      req.on('error', (err) => reject('网络请求失败：' + err.message));
      if (init.body != null) req.write(typeof init.body === 'string' ? init.body : Buffer.from(init.body));
      req.end();
    });
}
