import type { HLJSApi } from 'highlight.js';

// highlight.js is a separate chunk of the page, fetched on first need.

type Importer = () => Promise<{ default: HLJSApi }>;

let importer: Importer = () => import('highlight.js/lib/common');
let hljs: HLJSApi | null = null;
let pending: Promise<boolean> | null = null;

/**
 * Starts loading the highlighter once. Resolves true when it is ready and
 * false when the load failed; a failure is forgotten so the next call tries
 * again, and compiles meanwhile render code unhighlighted.
 */
export function loadHighlighter(): Promise<boolean> {
  if (hljs) return Promise.resolve(true);
  if (!pending) {
    pending = importer().then(
      (mod) => {
        hljs = mod.default;
        return true;
      },
      () => {
        pending = null;
        return false;
      },
    );
  }
  return pending;
}

export function highlighterReady(): boolean {
  return hljs !== null;
}

/** Test hook: swaps the module loader and forgets any loaded highlighter. */
export function resetHighlighterForTests(next?: Importer): void {
  importer = next ?? (() => import('highlight.js/lib/common'));
  hljs = null;
  pending = null;
  cache.clear();
}

const CACHE_LIMIT = 128;
const cache = new Map<string, string>();

/**
 * Highlighted HTML of `code`, or null when there is no language, the
 * highlighter is not loaded or it failed. Results are kept in a small LRU:
 * the preview recompiles the whole article on every keystroke.
 */
export function highlightCode(code: string, lang: string): string | null {
  if (!lang || !hljs) return null;
  const key = lang + '\0' + code;
  const hit = cache.get(key);
  if (hit !== undefined) {
    cache.delete(key);
    cache.set(key, hit);
    return hit;
  }
  let html: string;
  try {
    html = hljs.getLanguage(lang)
      ? hljs.highlight(code, { language: lang, ignoreIllegals: true }).value
      : hljs.highlightAuto(code).value;
  } catch {
    return null;
  }
  cache.set(key, html);
  if (cache.size > CACHE_LIMIT) cache.delete(cache.keys().next().value as string);
  return html;
}

/** Empties the highlight cache (benchmarks measure cold compiles with it). */
export function clearHighlightCache(): void {
  cache.clear();
}

export function highlightCacheSize(): number {
  return cache.size;
}
