// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';

import { BridgeError, errorCode, errorText, invoke } from './bridge';

// The window's script message handler, answering what the host would.
function hostAnswers(reply: unknown): void {
  window.webkit = { messageHandlers: { pell: { postMessage: () => Promise.resolve(reply) } } };
}

afterEach(() => {
  delete window.webkit;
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
