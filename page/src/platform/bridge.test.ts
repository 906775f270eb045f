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

  it.each([
    ['one piece', ['{"ok":true,"value":{"t":"第一段"}}']],
    ['pieces cut between characters and tokens', ['{"ok":tr', 'ue,"value":{"t":"第', '一段"}', '}']],
  ])('reads a large answer fetched as %s', async (_, pieces) => {
    hostAnswers({ ok: true, body: 'pell://app/__answer/abc', pieces: pieces.length });
    const asked: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      asked.push(url);
      const i = Number(url.slice(url.lastIndexOf('/') + 1));
      // Later pieces answer first: the order of the text is the pieces' order.
      await new Promise((done) => setTimeout(done, (pieces.length - i) * 5));
      return new Response(pieces[i]);
    });
    await expect(invoke('x')).resolves.toEqual({ t: '第一段' });
    expect(asked.sort()).toEqual(pieces.map((_, i) => `pell://app/__answer/abc/${i}`));
  });

  it('fails plainly when a piece of a large answer is gone', async () => {
    hostAnswers({ ok: true, body: 'pell://app/__answer/abc', pieces: 2 });
    vi.stubGlobal('fetch', async (url: string) =>
      url.endsWith('/1') ? new Response('', { status: 404 }) : new Response('{"ok":true,'),
    );
    await expect(invoke('vault_open')).rejects.toBe('宿主的回答取不到了：vault_open');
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
