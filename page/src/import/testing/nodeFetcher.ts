// The shell's HTTP service, played by node:http for unit tests: same options
// (method, headers, body, time-out, size cap, abort) and answer shape.
import { request } from 'node:http';

import { BridgeError } from '../../platform/bridge';
import type { HttpFetcher } from '../../platform/http';

export const nodeFetcher: HttpFetcher = (url, options = {}) =>
  new Promise((resolve, reject) => {
    const { signal } = options;
    if (signal?.aborted) {
      reject(new DOMException('请求已取消', 'AbortError'));
      return;
    }
    const req = request(url, { method: options.method ?? 'GET', headers: options.headers }, (res) => {
      const chunks: Buffer[] = [];
      let size = 0;
      res.on('data', (c: Buffer) => {
        size += c.length;
        if (options.maxBytes !== undefined && size > options.maxBytes) {
          req.destroy(new BridgeError('回应太大，超过 ' + options.maxBytes + ' 字节：' + url, 'too_large'));
          return;
        }
        chunks.push(c);
      });
      res.on('end', () => {
        const headers: Record<string, string> = {};
        for (const [k, v] of Object.entries(res.headers)) if (typeof v === 'string') headers[k] = v;
        resolve({ status: res.statusCode ?? 0, headers, bytes: new Uint8Array(Buffer.concat(chunks)) });
      });
      res.on('error', reject);
    });
    const onAbort = () => req.destroy(new DOMException('请求已取消', 'AbortError'));
    signal?.addEventListener('abort', onAbort, { once: true });
    req.on('close', () => signal?.removeEventListener('abort', onAbort));
    if (options.timeoutMs) req.setTimeout(options.timeoutMs, () => req.destroy(new Error('网络请求超时：' + url)));
    req.on('error', reject);
    if (options.body != null) req.write(options.body);
    req.end();
  });
