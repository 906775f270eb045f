import type { HLJSApi } from 'highlight.js';
import { afterEach, describe, expect, it } from 'vitest';
import { highlightCacheSize, highlightCode, resetHighlighterForTests } from './highlight';
import { compile, highlighterReady, loadHighlighter } from './index';

/** A stand-in highlighter that counts its calls. */
function fake(opts: { failOn?: string } = {}) {
  const calls: string[] = [];
  const api = {
    getLanguage: (name: string) => (name === 'js' ? {} : undefined),
    highlight: (code: string) => {
      calls.push('known:' + code);
      if (code === opts.failOn) throw new Error('boom');
      return { value: `<span class="hljs-keyword">${code}</span>` };
    },
    highlightAuto: (code: string) => {
      calls.push('auto:' + code);
      return { value: code };
    },
  };
  return { calls, importer: () => Promise.resolve({ default: api as unknown as HLJSApi }) };
}

afterEach(() => resetHighlighterForTests());

describe('highlighter loading', () => {
  it('renders code unhighlighted until loaded', () => {
    resetHighlighterForTests(() => new Promise(() => {}));
    void loadHighlighter();
    expect(highlighterReady()).toBe(false);
    expect(compile('```js\nconst a\n```', undefined, {}).body).not.toContain('<span');
  });

  it('forgets a failed load so the next call retries', async () => {
    let attempts = 0;
    const ok = fake();
    resetHighlighterForTests(() => (++attempts === 1 ? Promise.reject(new Error('offline')) : ok.importer()));
    expect(await loadHighlighter()).toBe(false);
    expect(highlighterReady()).toBe(false);
    expect(await loadHighlighter()).toBe(true);
    expect(await loadHighlighter()).toBe(true);
    expect(attempts).toBe(2);
    expect(highlighterReady()).toBe(true);
  });

  it('starts one load for concurrent callers', async () => {
    let attempts = 0;
    const ok = fake();
    resetHighlighterForTests(() => {
      attempts++;
      return ok.importer();
    });
    await Promise.all([loadHighlighter(), loadHighlighter(), loadHighlighter()]);
    expect(attempts).toBe(1);
  });
});

describe('highlight cache', () => {
  it('detects unknown languages and highlights known ones leniently', async () => {
    const f = fake();
    resetHighlighterForTests(f.importer);
    await loadHighlighter();
    expect(highlightCode('a', 'js')).toBe('<span class="hljs-keyword">a</span>');
    expect(highlightCode('a', 'nope')).toBe('a');
    expect(highlightCode('a', '')).toBeNull();
    expect(f.calls).toEqual(['known:a', 'auto:a']);
  });

  it('keeps 128 entries, refreshing hits and dropping the oldest', async () => {
    const f = fake();
    resetHighlighterForTests(f.importer);
    await loadHighlighter();
    for (let i = 0; i < 128; i++) highlightCode(`c${i}`, 'js');
    expect(highlightCacheSize()).toBe(128);
    highlightCode('c0', 'js'); // hit: c0 becomes the newest
    highlightCode('c128', 'js'); // evicts c1, now the oldest
    expect(highlightCacheSize()).toBe(128);
    f.calls.length = 0;
    highlightCode('c0', 'js');
    highlightCode('c2', 'js');
    expect(f.calls).toEqual([]);
    highlightCode('c1', 'js');
    expect(f.calls).toEqual(['known:c1']);
  });

  it('keys the cache by language as well as code', async () => {
    const f = fake();
    resetHighlighterForTests(f.importer);
    await loadHighlighter();
    highlightCode('x', 'js');
    highlightCode('x', 'other');
    expect(f.calls).toEqual(['known:x', 'auto:x']);
  });

  it('falls back to escaped code when highlighting throws', async () => {
    const f = fake({ failOn: '<b>\n' });
    resetHighlighterForTests(f.importer);
    await loadHighlighter();
    expect(compile('```js\n<b>\n```', undefined, {}).body).toContain('white-space:pre">&lt;b&gt;</code>');
  });
});
