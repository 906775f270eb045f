// What the script engine of the command line lacks and the core needs: the
// host link (the page's bridge handler, so `invoke` works unchanged), timers,
// console, text codecs, Base64, URL, abort signals, SHA-256 and DOMParser.
// Everything goes through one host function taking and answering JSON text.
import { toASCII } from 'punycode';
import { setHtmlParser } from '../render/dom';
import { ShimDOMParser } from './dom';

declare const __pellHost: (message: string) => string;

export function hostCall(message: Record<string, unknown>): unknown {
  return JSON.parse(__pellHost(JSON.stringify(message)) || 'null');
}

const g = globalThis as unknown as Record<string, unknown>;

// ---- host link --------------------------------------------------------------

let nextCall = 1;
const calls = new Map<number, (reply: unknown) => void>();

/** The host's answer to an invoke. */
export function settleCall(id: number, reply: unknown): void {
  const done = calls.get(id);
  calls.delete(id);
  done?.(reply);
}

function postMessage(message: { cmd: string; args: unknown }): Promise<unknown> {
  const id = nextCall++;
  return new Promise((resolve) => {
    calls.set(id, resolve);
    hostCall({ op: 'invoke', id, cmd: message.cmd, args: message.args ?? {} });
  });
}

// ---- timers -----------------------------------------------------------------

let nextTimer = 1;
const timers = new Map<number, () => void>();

export function fireTimer(id: number): void {
  const run = timers.get(id);
  timers.delete(id);
  run?.();
}

function setTimeoutShim(fn: (...a: unknown[]) => void, ms = 0, ...args: unknown[]): number {
  const id = nextTimer++;
  timers.set(id, () => fn(...args));
  hostCall({ op: 'timer', id, ms: Math.max(0, Number(ms) || 0) });
  return id;
}

function clearTimeoutShim(id: number | undefined): void {
  if (id !== undefined) timers.delete(id);
}

function setIntervalShim(fn: (...a: unknown[]) => void, ms = 0, ...args: unknown[]): number {
  const id = nextTimer++;
  const arm = () => {
    timers.set(id, () => {
      arm();
      fn(...args);
    });
    hostCall({ op: 'timer', id, ms: Math.max(0, Number(ms) || 0) });
  };
  arm();
  return id;
}

// ---- console ----------------------------------------------------------------

function show(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

function log(...values: unknown[]): void {
  hostCall({ op: 'log', text: values.map(show).join(' ') });
}

// ---- text and bytes ---------------------------------------------------------

class Utf8Encoder {
  readonly encoding = 'utf-8';
  encode(text = ''): Uint8Array {
    const out: number[] = [];
    for (const ch of text) {
      let c = ch.codePointAt(0)!;
      if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;
      if (c < 0x80) out.push(c);
      else if (c < 0x800) out.push(0xc0 | (c >> 6), 0x80 | (c & 63));
      else if (c < 0x10000) out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
      else out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    }
    return new Uint8Array(out);
  }
}

class Utf8Decoder {
  readonly encoding = 'utf-8';
  decode(input?: ArrayBuffer | ArrayBufferView): string {
    if (!input) return '';
    const b =
      input instanceof Uint8Array
        ? input
        : ArrayBuffer.isView(input)
          ? new Uint8Array(input.buffer, input.byteOffset, input.byteLength)
          : new Uint8Array(input);
    let out = '';
    let i = 0;
    const cont = (k: number) => i + k < b.length && (b[i + k] & 0xc0) === 0x80;
    while (i < b.length) {
      const x = b[i];
      let c = 0xfffd;
      let n = 1;
      if (x < 0x80) c = x;
      else if (x >= 0xc2 && x < 0xe0 && cont(1)) [c, n] = [((x & 31) << 6) | (b[i + 1] & 63), 2];
      else if (x >= 0xe0 && x < 0xf0 && cont(1) && cont(2)) {
        const v = ((x & 15) << 12) | ((b[i + 1] & 63) << 6) | (b[i + 2] & 63);
        if (v >= 0x800 && (v < 0xd800 || v > 0xdfff)) [c, n] = [v, 3];
      } else if (x >= 0xf0 && x < 0xf5 && cont(1) && cont(2) && cont(3)) {
        const v = ((x & 7) << 18) | ((b[i + 1] & 63) << 12) | ((b[i + 2] & 63) << 6) | (b[i + 3] & 63);
        if (v >= 0x10000 && v <= 0x10ffff) [c, n] = [v, 4];
      }
      out += String.fromCodePoint(c);
      i += n;
    }
    return out;
  }
}

const B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

function btoaShim(bin: string): string {
  let out = '';
  for (let i = 0; i < bin.length; i += 3) {
    const a = bin.charCodeAt(i);
    const b = i + 1 < bin.length ? bin.charCodeAt(i + 1) : NaN;
    const c = i + 2 < bin.length ? bin.charCodeAt(i + 2) : NaN;
    if (a > 255 || b > 255 || c > 255) throw new Error('btoa: not a byte string');
    const n = (a << 16) | ((b || 0) << 8) | (c || 0);
    out += B64[n >> 18] + B64[(n >> 12) & 63];
    out += Number.isNaN(b) ? '=' : B64[(n >> 6) & 63];
    out += Number.isNaN(c) ? '=' : B64[n & 63];
  }
  return out;
}

function atobShim(text: string): string {
  const clean = String(text).replace(/[\t\n\f\r ]/g, '');
  if (clean.length % 4 === 1 || /[^A-Za-z0-9+/=]/.test(clean)) throw new Error('atob: not Base64');
  const body = clean.replace(/=+$/, '');
  let out = '';
  let bits = 0;
  let value = 0;
  for (const ch of body) {
    value = (value << 6) | B64.indexOf(ch);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += String.fromCharCode((value >> bits) & 255);
    }
  }
  return out;
}

// ---- URL (what the core reads of an address) -------------------------------

const DEFAULT_PORTS: Record<string, string> = { 'http:': '80', 'https:': '443', 'ws:': '80', 'wss:': '443' };

class UrlShim {
  readonly href: string;
  readonly protocol: string;
  readonly hostname: string = '';
  readonly port: string = '';
  readonly pathname: string = '';
  readonly search: string = '';
  readonly hash: string = '';
  constructor(input: string, base?: string) {
    let text = String(input).trim();
    if (base !== undefined && !/^[a-zA-Z][a-zA-Z0-9+.-]*:/.test(text)) {
      const b = new UrlShim(base);
      text = text.startsWith('/') ? b.origin + text : b.origin + b.pathname.replace(/[^/]*$/, '') + text;
    }
    const scheme = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(text);
    if (!scheme) throw new TypeError('Invalid URL: ' + input);
    this.protocol = scheme[1].toLowerCase() + ':';
    if (!(this.protocol in DEFAULT_PORTS)) {
      this.href = text;
      this.pathname = text.slice(scheme[0].length);
      return;
    }
    const m = /^[a-zA-Z][a-zA-Z0-9+.-]*:[/\\]*([^/\\?#]*)([^?#]*)(\?[^#]*)?(#.*)?$/.exec(text);
    if (!m) throw new TypeError('Invalid URL: ' + input);
    const authority = m[1].slice(m[1].lastIndexOf('@') + 1);
    const hp = /^(\[[^\]]*\]|[^:]*)(?::(\d*))?$/.exec(authority);
    if (!hp || hp[1] === '') throw new TypeError('Invalid URL: ' + input);
    let host = hp[1].toLowerCase();
    try {
      host = decodeURIComponent(host);
    } catch {
      throw new TypeError('Invalid URL: ' + input);
    }
    this.hostname = toASCII(host);
    const port = hp[2] ?? '';
    this.port = port === DEFAULT_PORTS[this.protocol] ? '' : port;
    this.pathname = m[2].replace(/\\/g, '/') || '/';
    this.search = m[3] && m[3] !== '?' ? m[3] : '';
    this.hash = m[4] && m[4] !== '#' ? m[4] : '';
    this.href = this.origin + this.pathname + this.search + this.hash;
  }
  get host(): string {
    return this.hostname + (this.port ? ':' + this.port : '');
  }
  get origin(): string {
    return this.protocol in DEFAULT_PORTS ? this.protocol + '//' + this.host : 'null';
  }
  toString(): string {
    return this.href;
  }
}

// ---- abort signals ----------------------------------------------------------

class DomExceptionShim extends Error {
  constructor(message = '', name = 'Error') {
    super(message);
    this.name = name;
  }
}

class AbortSignalShim {
  aborted = false;
  reason: unknown = undefined;
  private listeners = new Set<() => void>();
  addEventListener(_type: string, fn: () => void): void {
    this.listeners.add(fn);
  }
  removeEventListener(_type: string, fn: () => void): void {
    this.listeners.delete(fn);
  }
  throwIfAborted(): void {
    if (this.aborted) throw this.reason;
  }
  fire(reason: unknown): void {
    if (this.aborted) return;
    this.aborted = true;
    this.reason = reason ?? new DomExceptionShim('已取消', 'AbortError');
    for (const fn of [...this.listeners]) fn();
    this.listeners.clear();
  }
}

class AbortControllerShim {
  readonly signal = new AbortSignalShim();
  abort(reason?: unknown): void {
    this.signal.fire(reason);
  }
}

// ---- install ----------------------------------------------------------------

function install(name: string, value: unknown): void {
  if (typeof g[name] === 'undefined') g[name] = value;
}

install('setTimeout', setTimeoutShim);
install('clearTimeout', clearTimeoutShim);
install('setInterval', setIntervalShim);
install('clearInterval', clearTimeoutShim);
install('queueMicrotask', (fn: () => void) => void Promise.resolve().then(fn));
g.console = { log, info: log, warn: log, error: log, debug: () => {} };
install('TextEncoder', Utf8Encoder);
install('TextDecoder', Utf8Decoder);
install('btoa', btoaShim);
install('atob', atobShim);
install('URL', UrlShim);
install('DOMException', DomExceptionShim);
install('AbortController', AbortControllerShim);
install('DOMParser', ShimDOMParser);
setHtmlParser((html) => new ShimDOMParser().parseFromString(html, 'text/html') as unknown as Document);
install('crypto', {
  subtle: {
    async digest(algorithm: string, data: ArrayBuffer | ArrayBufferView): Promise<ArrayBuffer> {
      if (String(algorithm).toUpperCase() !== 'SHA-256') throw new Error('only SHA-256');
      const bytes = ArrayBuffer.isView(data)
        ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength)
        : new Uint8Array(data);
      let bin = '';
      for (const b of bytes) bin += String.fromCharCode(b);
      const digest = atobShim(hostCall({ op: 'sha256', data: btoaShim(bin) }) as string);
      return Uint8Array.from(digest, (c) => c.charCodeAt(0)).buffer;
    },
  },
});
// The page's bridge finds the host through this handler, as in the window.
g.window = globalThis;
g.webkit = { messageHandlers: { pell: { postMessage } } };
