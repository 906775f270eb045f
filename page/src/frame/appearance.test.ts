// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';

import { applyAppearance, followDesktopScheme, resolveAppearance } from './appearance';
import { setTransport, type EventEnvelope } from '../platform/bridge';

type Handler = (e: EventEnvelope) => void;

function fakeShell(answer: unknown) {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const handlers = new Map<string, Handler>();
  window.webkit = { messageHandlers: { pell: { postMessage: async () => null } } };
  setTransport({
    async invoke(name, args) {
      calls.push({ name, args });
      if (name === 'appearance_read') {
        if (answer instanceof Error) throw answer.message;
        return answer;
      }
      return null;
    },
    async listen(event, handler) {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  });
  return { calls, handlers };
}

// The web view's media query says dark, as it does when GTK's dark flag is set.
window.matchMedia = ((q: string) => ({
  matches: q.includes('dark'),
  addEventListener() {},
  removeEventListener() {},
})) as unknown as typeof window.matchMedia;

afterEach(() => {
  setTransport(null);
  delete window.webkit;
});

describe('system appearance in the shell', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['sepia', 'light'],
    [new Error('没有显示'), 'light'],
  ])('desktop answer %s resolves "system" to %s, whatever the web view reports', async (answer, expected) => {
    fakeShell(answer);
    await followDesktopScheme();
    expect(resolveAppearance('system')).toBe(expected);
    applyAppearance('dark');
    expect(document.documentElement.dataset.appearance).toBe('dark');
    applyAppearance('system');
    expect(document.documentElement.dataset.appearance).toBe(expected);
  });

  it('follows a change of the desktop while "system" is chosen, and sends the caption colours', async () => {
    const { calls, handlers } = fakeShell('light');
    await followDesktopScheme();
    applyAppearance('system');
    expect(document.documentElement.dataset.appearance).toBe('light');
    handlers.get('appearance:change')!({ event: 'appearance:change', payload: 'dark' });
    expect(document.documentElement.dataset.appearance).toBe('dark');
    expect(calls.at(-1)).toEqual({ name: 'window_chrome', args: { caption: '#141311', text: '#ece6db' } });
    applyAppearance('light');
    handlers.get('appearance:change')!({ event: 'appearance:change', payload: 'light' });
    handlers.get('appearance:change')!({ event: 'appearance:change', payload: 'dark' });
    expect(document.documentElement.dataset.appearance).toBe('light');
  });
});
