// @vitest-environment jsdom
import { createServer, request, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { isFetchableImage } from '../common/imageHosts';
import type { HttpFetcher } from './http';
import { fetchImageDataUrl, inlineRemoteImages } from './remoteImages';

// A direct HTTP client for Node; the page uses the shell's HTTP service.
const nodeFetcher: HttpFetcher = (url, options = {}) =>
  new Promise((resolve, reject) => {
    const req = request(url, { method: options.method ?? 'GET', headers: options.headers }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (c: Buffer) => chunks.push(c));
      res.on('end', () => {
        const headers: Record<string, string> = {};
        for (const [k, v] of Object.entries(res.headers)) if (typeof v === 'string') headers[k] = v;
        resolve({ status: res.statusCode ?? 0, headers, bytes: new Uint8Array(Buffer.concat(chunks)) });
      });
    });
    req.on('error', reject);
    req.end();
  });

const PNG = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff]);
let server: Server;
let base = '';
const hits = new Map<string, number>();
const seen: { referer?: string; agent?: string }[] = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    const path = req.url ?? '/';
    hits.set(path, (hits.get(path) ?? 0) + 1);
    seen.push({ referer: req.headers.referer, agent: req.headers['user-agent'] });
    if (path.startsWith('/img')) {
      res.writeHead(200, { 'Content-Type': 'image/PNG; charset=binary' });
      res.end(PNG);
    } else if (path === '/page') {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<html>not an image</html>');
    } else {
      res.writeHead(404, { 'Content-Type': 'image/png' });
      res.end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterAll(async () => {
  await new Promise((ok) => server.close(ok));
});

const PNG_URL = 'data:image/png;base64,' + PNG.toString('base64');

describe('remote image inlining', () => {
  it('fetches one address used three times once and replaces every use', async () => {
    const cache = new Map<string, string>();
    const src = `${base}/img/a.png`;
    const html = `<p><img src="${src}" alt="a"><img src="${src}"></p><img src="${src}" style="max-width:100%">`;
    const progress: [number, number][] = [];
    const r = await inlineRemoteImages(html, (d, t) => progress.push([d, t]), { fetcher: nodeFetcher, cache });
    expect(hits.get('/img/a.png')).toBe(1);
    expect(r.inlined).toBe(1);
    expect(r.failed).toBe(0);
    expect(progress).toEqual([[1, 1]]);
    expect(r.html.split(PNG_URL).length - 1).toBe(3);
    expect(r.html).not.toContain(base);
    expect(r.html).toContain('style="max-width:100%"');
    expect(seen.at(-1)).toEqual({ referer: base, agent: 'Mozilla/5.0 (compatible; PellEditor/1.0)' });

    // The cache answers a second copy without a request.
    await inlineRemoteImages(html, undefined, { fetcher: nodeFetcher, cache });
    expect(hits.get('/img/a.png')).toBe(1);
  });

  it('counts an HTML answer and an error status as failed and leaves them remote', async () => {
    const cache = new Map<string, string>();
    const html = `<img src="${base}/page"><img src="${base}/missing.png"><img src="${base}/img/b.png">`;
    const progress: number[] = [];
    const r = await inlineRemoteImages(html, (d) => progress.push(d), { fetcher: nodeFetcher, cache });
    expect(r.inlined).toBe(1);
    expect(r.failed).toBe(2);
    expect(progress.sort()).toEqual([1, 2, 3]);
    expect(r.html).toContain(`src="${base}/page"`);
    expect(r.html).toContain(`src="${base}/missing.png"`);
    expect(cache.has(`${base}/page`)).toBe(false);
    expect(console.warn).toHaveBeenCalledWith('外链图抓取失败', `${base}/page`, '不是图片（text/html）');
    expect(console.warn).toHaveBeenCalledWith('外链图抓取失败', `${base}/missing.png`, 'HTTP 404');
  });

  it('never touches WeChat image hosts, data URLs or local names', async () => {
    const fetcher = vi.fn(nodeFetcher);
    const html =
      '<img src="https://mmbiz.qpic.cn/mmbiz_png/x/0?wx_fmt=png"><img src="http://MMBIZ.QLOGO.CN/a.png">' +
      `<img src="${PNG_URL}"><img src="images/local.png">`;
    const r = await inlineRemoteImages(html, undefined, { fetcher, cache: new Map() });
    expect(fetcher).not.toHaveBeenCalled();
    expect(r).toEqual({ html, inlined: 0, failed: 0, tooLarge: [] });
  });

  it('runs at most three requests at once', async () => {
    let running = 0;
    let peak = 0;
    const slow: HttpFetcher = async (url, o) => {
      running++;
      peak = Math.max(peak, running);
      await new Promise((r) => setTimeout(r, 20));
      running--;
      return nodeFetcher(url, o);
    };
    const html = Array.from({ length: 7 }, (_, i) => `<img src="${base}/img/${i}.png">`).join('');
    const r = await inlineRemoteImages(html, undefined, { fetcher: slow, cache: new Map() });
    expect(r.inlined).toBe(7);
    expect(peak).toBe(3);
  });

  it('turns a thrown fetch into nothing', async () => {
    const broken: HttpFetcher = () => Promise.reject('网络请求失败：断了');
    expect(await fetchImageDataUrl(`${base}/img/z.png`, { fetcher: broken, cache: new Map() })).toBeNull();
  });

  it('knows which addresses are fetchable', () => {
    expect(isFetchableImage('https://example.com/a.png')).toBe(true);
    expect(isFetchableImage('HTTP://example.com/a.png')).toBe(true);
    expect(isFetchableImage('https://mmbiz.qpic.cn/a')).toBe(false);
    expect(isFetchableImage('ftp://example.com/a.png')).toBe(false);
    expect(isFetchableImage('a.png')).toBe(false);
  });
});
