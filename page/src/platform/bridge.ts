// Page side of the command bridge. In the shell the host installs a script
// message handler named "pell"; everything else (a plain browser, unit tests)
// gets a transport that rejects, unless a test installs its own.

export type EventEnvelope<T = unknown> = { event: string; payload: T };
export type Unlisten = () => void;

export interface Transport {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (envelope: EventEnvelope) => void): Promise<Unlisten>;
}

/**
 * A command the host refused: its message, shown to the author as it stands,
 * and a stable code ("exists", "not_found", "cancelled", "too_large",
 * "not_supported", "bad_request", "failed") to branch on instead of the words.
 */
export class BridgeError extends Error {
  readonly code: string;
  constructor(message: string, code = 'failed') {
    super(message);
    this.name = 'BridgeError';
    this.code = code;
  }
  // Interpolated or passed to String(), it reads as the message alone.
  override toString(): string {
    return this.message;
  }
}

/** The host's code of a rejection; undefined for anything else. */
export function errorCode(err: unknown): string | undefined {
  return err instanceof BridgeError ? err.code : undefined;
}

// A large answer arrives as the address of a body to fetch (`body`): handing
// it over as a script value would hold the host's main thread.
type HostReply =
  | { ok: true; value: unknown }
  | { ok: true; body: string; pieces?: number }
  | { ok: false; error: string; code?: string };

/**
 * Fetches a large answer: `pieces` bodies at `address/0`, `address/1`, …, each
 * whole UTF-8 text, joined in order.
 */
async function fetchAnswer(address: string, pieces: number, name: string): Promise<HostReply> {
  try {
    // One after another: the window hands each over in a stretch of its main thread.
    const texts: string[] = [];
    for (let i = 0; i < Math.max(1, pieces); i++) {
      const res = await fetch(`${address}/${i}`);
      if (!res.ok) throw new Error(`piece ${i}: ${res.status}`);
      texts.push(await res.text());
    }
    return JSON.parse(texts.join('')) as HostReply;
  } catch (err) {
    console.warn('取回答失败', name, err);
  }
  throw '宿主的回答取不到了：' + name;
}

interface WebkitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, WebkitHandler | undefined> };
    __pellToken?: string;
    __pellEmit?: (event: string, payload: unknown) => void;
  }
}

function hostHandler(): WebkitHandler | undefined {
  if (typeof window === 'undefined') return undefined;
  return window.webkit?.messageHandlers?.pell;
}

/** True when the page runs inside the application shell. */
export function inShell(): boolean {
  return hostHandler() !== undefined;
}

const listeners = new Map<string, Set<(envelope: EventEnvelope) => void>>();

function dispatchHostEvent(event: string, payload: unknown): void {
  const set = listeners.get(event);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler({ event, payload });
    } catch (err) {
      console.warn('事件处理出错', event, err);
    }
  }
}

const shellTransport: Transport = {
  async invoke(name, args) {
    const handler = hostHandler();
    if (!handler) throw '不在应用里运行，调用不了 ' + name;
    let reply: HostReply;
    try {
      reply = (await handler.postMessage({ cmd: name, args, token: window.__pellToken })) as HostReply;
    } catch (err) {
      throw errorText(err);
    }
    if (!reply || typeof reply !== 'object') throw '宿主没有回答 ' + name;
    if (reply.ok && 'body' in reply) reply = await fetchAnswer(reply.body, reply.pieces ?? 1, name);
    if (reply.ok) return 'value' in reply ? reply.value : undefined;
    throw new BridgeError(reply.error, reply.code);
  },
  async listen(event, handler) {
    if (typeof window !== 'undefined' && !window.__pellEmit) {
      window.__pellEmit = dispatchHostEvent;
    }
    let set = listeners.get(event);
    if (!set) {
      set = new Set();
      listeners.set(event, set);
    }
    set.add(handler);
    return () => {
      listeners.get(event)?.delete(handler);
    };
  },
};

let transport: Transport = shellTransport;

/** Replaces the transport (tests use a fake of the host). */
export function setTransport(next: Transport | null): void {
  transport = next ?? shellTransport;
}

/** Bytes per upload request: WebKit hands a request body over in time that grows faster than its size. */
export const UPLOAD_PIECE = 4 * 1024 * 1024;

/**
 * Hands bytes to the host as request bodies of at most UPLOAD_PIECE bytes,
 * in order: the first gets a ticket, each further piece is appended to it
 * (the window keeps the body under the ticket that a command then takes).
 * Rejects with a plain string.
 */
export async function uploadBody(bytes: Uint8Array): Promise<string> {
  let ticket: string | undefined;
  let at = 0;
  do {
    const piece = bytes.subarray(at, at + UPLOAD_PIECE);
    ticket = await uploadPiece(piece, ticket);
    at += piece.length;
  } while (at < bytes.length);
  return ticket;
}

async function uploadPiece(piece: Uint8Array, ticket: string | undefined): Promise<string> {
  let answer: unknown;
  try {
    const query = 'token=' + (window.__pellToken ?? '') + (ticket ? '&ticket=' + ticket : '');
    const res = await fetch('pell://app/__upload?' + query, { method: 'POST', body: piece as BodyInit });
    if (res.ok) answer = ((await res.json()) as { ticket?: unknown }).ticket;
  } catch (err) {
    console.warn('上传失败', err);
  }
  if (typeof answer !== 'string') throw '交给宿主的内容没送到';
  return answer;
}

/** Calls a host command; a refusal rejects with a BridgeError. */
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return transport.invoke(name, args) as Promise<T>;
}

/** Subscribes to a host event; resolves to the unsubscribe function. */
export function listen<T = unknown>(event: string, handler: (envelope: EventEnvelope<T>) => void): Promise<Unlisten> {
  return transport.listen(event, handler as (envelope: EventEnvelope) => void);
}

/** Turns a rejection into display text: an error's message, else the value as text. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  if (err && typeof err === 'object' && 'message' in err && typeof (err as { message: unknown }).message === 'string') {
    return (err as { message: string }).message;
  }
  return String(err);
}

// Installed eagerly so events emitted before the first listen are not lost to a
// missing global.
if (typeof window !== 'undefined' && !window.__pellEmit) window.__pellEmit = dispatchHostEvent;
