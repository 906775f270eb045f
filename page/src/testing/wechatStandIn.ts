// A local stand-in for the WeChat Official Account API, for tests. It speaks
// the routes the client uses, keeps what it was sent (readable by the test),
// stores uploaded images and serves them back at ".../0" and, scaled to 640 px
// wide, at ".../640", and plays scripted failures. Start it on port 0 of
// 127.0.0.1; `imageServer` is the second server remote article images come from.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

import { decodePng, encodePng, scaleToWidth } from './png';

export type StandInRoute =
  'token' | 'material' | 'draft/add' | 'draft/update' | 'draft/batchget' | 'draft/get' | 'draft/count' | 'ip';

/** One scripted answer, used once: an API error, an HTTP 500 with a JSON body, a non-JSON body, or no answer at all. */
export type Fault = { errcode: number; errmsg: string } | 'http500' | 'nonjson' | 'hang';

export const FAULT_40164 = {
  errcode: 40164,
  errmsg: 'invalid ip 203.0.113.7 ipv6 ::ffff, not in whitelist rid: 6750-1',
};

export interface Received {
  route: StandInRoute | 'image' | 'other';
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string | string[] | undefined>;
  json?: Record<string, unknown>;
  file?: { field: string; name: string; type: string; bytes: Buffer };
}

export interface StoredArticle {
  [key: string]: unknown;
  title?: string;
  content?: string;
  thumb_media_id?: string;
}

export interface StoredDraft {
  media_id: string;
  update_time: number;
  articles: StoredArticle[];
}

interface Material {
  id: string;
  bytes: Buffer;
  type: string;
  name: string;
}

export interface StandInOptions {
  appid?: string;
  secret?: string;
  expiresIn?: number;
  ip?: string;
}

const ROUTES: Partial<Record<string, StandInRoute>> = {
  '/cgi-bin/stable_token': 'token',
  '/cgi-bin/material/add_material': 'material',
  '/cgi-bin/draft/add': 'draft/add',
  '/cgi-bin/draft/update': 'draft/update',
  '/cgi-bin/draft/batchget': 'draft/batchget',
  '/cgi-bin/draft/get': 'draft/get',
  '/cgi-bin/draft/count': 'draft/count',
  '/ip': 'ip',
};

function readBody(req: IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

/** The first file part of a multipart/form-data body. */
export function parseMultipart(body: Buffer, contentType: string): Received['file'] | null {
  const m = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType);
  if (!m) return null;
  const boundary = Buffer.from('--' + (m[1] ?? m[2]).trim());
  let at = body.indexOf(boundary);
  while (at >= 0) {
    const headStart = at + boundary.length + 2;
    const headEnd = body.indexOf('\r\n\r\n', headStart);
    if (headEnd < 0) return null;
    const next = body.indexOf(boundary, headEnd);
    if (next < 0) return null;
    const head = body.subarray(headStart, headEnd).toString('utf8');
    const disp = /content-disposition:[^\r\n]*?;\s*name="([^"]*)"(?:;\s*filename="([^"]*)")?/i.exec(head);
    const type = /content-type:\s*([^\r\n]+)/i.exec(head)?.[1].trim() ?? '';
    if (disp && disp[2] !== undefined) {
      return { field: disp[1], name: disp[2], type, bytes: Buffer.from(body.subarray(headEnd + 4, next - 2)) };
    }
    at = next;
  }
  return null;
}

export class WechatStandIn {
  readonly received: Received[] = [];
  readonly drafts: StoredDraft[] = [];
  readonly materials = new Map<string, Material>();
  appid: string;
  secret: string;
  expiresIn: number;
  ip: string;
  /** Extra wait before answering a route (lets a test look at the app mid-request). */
  readonly delays: Partial<Record<StandInRoute, number>> = {};
  private server: Server | null = null;
  private faults = new Map<StandInRoute, Fault[]>();
  private tokens = new Map<string, string>();
  private nextId = 1;
  private clock = 1_760_000_000;
  base = '';

  constructor(options: StandInOptions = {}) {
    this.appid = options.appid ?? 'wx0123456789abcdef';
    this.secret = options.secret ?? 'stand-in-secret';
    this.expiresIn = options.expiresIn ?? 7200;
    this.ip = options.ip ?? '198.51.100.23';
  }

  async start(): Promise<string> {
    this.server = createServer((req, res) => {
      this.handle(req, res).catch((err) => {
        res.writeHead(500, { 'Content-Type': 'text/plain' });
        res.end(String(err));
      });
    });
    await new Promise<void>((ok) => this.server!.listen(0, '127.0.0.1', ok));
    this.base = 'http://127.0.0.1:' + (this.server.address() as AddressInfo).port;
    return this.base;
  }

  async stop(): Promise<void> {
    if (!this.server) return;
    this.server.closeAllConnections();
    await new Promise<void>((ok) => this.server!.close(() => ok()));
    this.server = null;
  }

  get ipLookupUrl(): string {
    return this.base + '/ip';
  }

  /** Queues a one-time failure for a route. */
  fail(route: StandInRoute, fault: Fault): void {
    const list = this.faults.get(route) ?? [];
    list.push(fault);
    this.faults.set(route, list);
  }

  /** Requests the test made to one route. */
  calls(route: Received['route']): Received[] {
    return this.received.filter((r) => r.route === route);
  }

  /** Adds a draft directly, as if made elsewhere. */
  seedDraft(articles: StoredArticle[]): StoredDraft {
    const draft = { media_id: 'draft-' + this.nextId++, update_time: this.tick(), articles };
    this.drafts.push(draft);
    return draft;
  }

  private tick(): number {
    this.clock += 60;
    return this.clock;
  }

  private send(res: ServerResponse, value: unknown, status = 200): void {
    res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' });
    res.end(JSON.stringify(value));
  }

  private article(draft: StoredDraft, index: number, withContent: boolean): Record<string, unknown> {
    const a = draft.articles[index];
    const thumb = a.thumb_media_id ? this.materials.get(String(a.thumb_media_id)) : undefined;
    const out: Record<string, unknown> = {
      ...a,
      thumb_url: thumb ? this.imageUrl(thumb.id) : '',
      url: this.base + '/s/' + draft.media_id + '/' + index,
    };
    if (!withContent) delete out.content;
    return out;
  }

  imageUrl(id: string): string {
    return this.base + '/mmbiz/' + id + '/0';
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', 'http://stand-in');
    const query = Object.fromEntries(url.searchParams);
    const body = await readBody(req);
    const apiRoute: StandInRoute | undefined = ROUTES[url.pathname];
    const route: Received['route'] = apiRoute ?? (url.pathname.startsWith('/mmbiz/') ? 'image' : 'other');
    const record: Received = { route, method: req.method ?? 'GET', path: url.pathname, query, headers: req.headers };
    const type = String(req.headers['content-type'] ?? '');
    if (type.startsWith('application/json')) {
      try {
        record.json = JSON.parse(body.toString('utf8')) as Record<string, unknown>;
      } catch {
        record.json = {};
      }
    } else if (type.startsWith('multipart/form-data')) {
      record.file = parseMultipart(body, type) ?? undefined;
    }
    this.received.push(record);

    if (route === 'image') return this.serveImage(url.pathname, res);
    if (!apiRoute) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    const delay = this.delays[apiRoute];
    if (delay) await new Promise((r) => setTimeout(r, delay));
    const fault = this.faults.get(apiRoute)?.shift();
    if (fault === 'hang') return; // never answered; closed when the stand-in stops
    if (fault === 'http500') return this.send(res, { errcode: -1, errmsg: 'system error' }, 500);
    if (fault === 'nonjson') {
      res.writeHead(502, { 'Content-Type': 'text/html' });
      res.end('<html><body>502 Bad Gateway</body></html>');
      return;
    }
    if (fault) return this.send(res, fault);

    if (route === 'ip') return this.send(res, { ip: this.ip });
    if (route === 'token') {
      const j = record.json ?? {};
      if (j.appid !== this.appid || j.secret !== this.secret || j.grant_type !== 'client_credential') {
        return this.send(res, { errcode: 40001, errmsg: 'invalid credential, access_token is invalid or not latest' });
      }
      const token = 'tok-' + this.nextId++ + '-' + String(j.appid);
      this.tokens.set(token, String(j.appid));
      return this.send(res, { access_token: token, expires_in: this.expiresIn });
    }
    if (!this.tokens.has(query.access_token ?? '')) {
      return this.send(res, { errcode: 40001, errmsg: 'invalid credential, access_token is invalid or not latest' });
    }
    const j = record.json ?? {};
    switch (apiRoute) {
      case 'material': {
        const file = record.file;
        if (query.type !== 'image' || !file || file.field !== 'media' || file.bytes.length === 0) {
          return this.send(res, { errcode: 41005, errmsg: 'media data missing' });
        }
        const id = 'mat-' + this.nextId++;
        this.materials.set(id, { id, bytes: file.bytes, type: file.type, name: file.name });
        return this.send(res, { media_id: id, url: this.imageUrl(id) });
      }
      case 'draft/add': {
        const articles = j.articles;
        if (!Array.isArray(articles) || articles.length === 0)
          return this.send(res, { errcode: 53400, errmsg: 'articles empty' });
        for (const a of articles as StoredArticle[]) {
          if (!a.thumb_media_id || !this.materials.has(String(a.thumb_media_id))) {
            return this.send(res, { errcode: 40007, errmsg: 'invalid media_id' });
          }
        }
        const draft = this.seedDraft(articles as StoredArticle[]);
        return this.send(res, { media_id: draft.media_id });
      }
      case 'draft/update': {
        const draft = this.drafts.find((d) => d.media_id === j.media_id);
        const index = typeof j.index === 'number' ? j.index : -1;
        if (!draft || index < 0 || index >= draft.articles.length)
          return this.send(res, { errcode: 40007, errmsg: 'invalid media_id' });
        const a = j.articles as StoredArticle | undefined;
        if (!a || typeof a !== 'object' || Array.isArray(a))
          return this.send(res, { errcode: 53400, errmsg: 'article empty' });
        draft.articles[index] = a;
        draft.update_time = this.tick();
        return this.send(res, { errcode: 0, errmsg: 'ok' });
      }
      case 'draft/batchget': {
        const offset = Number(j.offset ?? 0);
        const count = Number(j.count ?? 1);
        const newest = [...this.drafts].reverse();
        const page = newest.slice(offset, offset + count);
        return this.send(res, {
          total_count: this.drafts.length,
          item_count: page.length,
          item: page.map((d) => ({
            media_id: d.media_id,
            update_time: d.update_time,
            content: { news_item: d.articles.map((_, i) => this.article(d, i, j.no_content !== 1)) },
          })),
        });
      }
      case 'draft/get': {
        const draft = this.drafts.find((d) => d.media_id === j.media_id);
        if (!draft) return this.send(res, { errcode: 40007, errmsg: 'invalid media_id' });
        return this.send(res, { news_item: draft.articles.map((_, i) => this.article(draft, i, true)) });
      }
      case 'draft/count':
        return this.send(res, { total_count: this.drafts.length });
    }
  }

  private serveImage(path: string, res: ServerResponse): void {
    const m = /^\/mmbiz\/([^/]+)\/(0|640)$/.exec(path);
    const material = m ? this.materials.get(m[1]) : undefined;
    if (!m || !material) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('no such image');
      return;
    }
    let bytes = material.bytes;
    let type = material.type || 'image/jpeg';
    if (m[2] === '640') {
      const pixels = decodePng(bytes);
      if (pixels) {
        bytes = encodePng(scaleToWidth(pixels, 640));
        type = 'image/png';
      }
    }
    res.writeHead(200, { 'Content-Type': type, 'Content-Length': String(bytes.length) });
    res.end(bytes);
  }
}

/** The second local server: remote article images by path. */
export async function imageServer(files: Record<string, { type: string; bytes: Buffer }>): Promise<{
  base: string;
  hits: { path: string; referer?: string }[];
  stop(): Promise<void>;
}> {
  const hits: { path: string; referer?: string }[] = [];
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? '/', 'http://x').pathname;
    hits.push({ path, referer: req.headers.referer });
    const file = files[path];
    if (!file) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('missing');
      return;
    }
    res.writeHead(200, { 'Content-Type': file.type });
    res.end(file.bytes);
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    base: 'http://127.0.0.1:' + (server.address() as AddressInfo).port,
    hits,
    stop: () =>
      new Promise<void>((ok) => {
        server.closeAllConnections();
        server.close(() => ok());
      }),
  };
}
