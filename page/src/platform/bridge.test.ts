// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

import { BridgeError, errorCode, errorText, invoke, UPLOAD_PIECE, uploadBody } from './bridge';

// The window's script message handler, answering what the host would.
function hostAnswers(reply: unknown): void {
  window.webkit = { messageHandlers: { pell: { postMessage: () => Promise.resolve(reply) } } };
}

afterEach(() => {
  delete window.webkit;
  vi.unstubAllGlobals();
});

describe('bridge client', () => {
  it('resolves to the value of an accepted call', async () => {
    hostAnswers({ ok: true, value: { n: 1 } });
    await expect(invoke('x')).resolves.toEqual({ n: 1 });
  });

  it.each([
    [{ ok: false, error: '已经有同名图片「a.png」了', code: 'exists' }, 'exists'],
    [{ ok: false, error: '网络请求已取消', code: 'cancelled' }, 'cancelled'],
    // An answer without a code (an older host) is a plain failure.
    [{ ok: false, error: '读不了' }, 'failed'],
  ])('rejects a refusal with its message and code: %j', async (reply, code) => {
    hostAnswers(reply);
    const err: unknown = await invoke('x').then(
      () => null,
      (e: unknown) => e,
    );
    expect(err).toBeInstanceOf(BridgeError);
    expect(errorCode(err)).toBe(code);
    // Shown to the author exactly as the host worded it, however it is read.
    expect(errorText(err)).toBe(reply.error);
    expect(String(err)).toBe(reply.error);
    expect(`${err as string}`).toBe(reply.error);
  });

  it('gives no code for what is not a host refusal', () => {
    for (const err of ['已经有同名图片', new Error('x'), { code: 'exists' }, null])
      expect(errorCode(err)).toBeUndefined();
  });
});

describe('uploadBody', () => {
  // The window's upload endpoint: keeps pieces under tickets, refuses the
  // piece numbered `failAt`.
  function windowTakesUploads(failAt = -1) {
    const bodies = new Map<string, Uint8Array[]>();
    const queries: string[] = [];
    vi.stubGlobal('fetch', async (url: string, init: { body: Uint8Array }) => {
      const query = url.slice(url.indexOf('?') + 1);
      queries.push(query);
      if (queries.length - 1 === failAt) return new Response('上传的前一段不见了', { status: 404 });
      const ticket = new URLSearchParams(query).get('ticket') ?? `t${bodies.size}`;
      const kept = bodies.get(ticket) ?? [];
      if (!bodies.has(ticket) && query.includes('ticket=')) return new Response('', { status: 404 });
      bodies.set(ticket, [...kept, init.body.slice()]);
      return Response.json({ ticket });
    });
    return { bodies, queries };
  }

  it.each([
    ['empty', 0, 1],
    ['one piece', 1000, 1],
    ['exactly one piece', UPLOAD_PIECE, 1],
    ['two pieces and a bit', 2 * UPLOAD_PIECE + 3, 3],
  ])('sends %s in order under one ticket', async (_, size, requests) => {
    window.__pellToken = 'tok';
    const { bodies, queries } = windowTakesUploads();
    const bytes = new Uint8Array(size).map((_, i) => (i * 7) % 251);
    const ticket = await uploadBody(bytes);
    expect(queries).toEqual(['token=tok', ...Array(requests - 1).fill(`token=tok&ticket=${ticket}`)]);
    expect(bodies.size).toBe(1);
    expect(Buffer.concat(bodies.get(ticket)!).equals(bytes)).toBe(true);
  });

  it('rejects when a later piece is refused', async () => {
    windowTakesUploads(1);
    await expect(uploadBody(new Uint8Array(UPLOAD_PIECE + 1))).rejects.toBe('交给宿主的内容没送到');
  });
});
