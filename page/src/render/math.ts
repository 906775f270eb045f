// Formulas as self-contained SVG. MathJax is a separate chunk, fetched the
// first time an article has a formula; until then (and in a compile that
// meets one first) formulas show as their source, and the caller is told to
// load MathJax and compile again.

type Converter = (tex: string, display: boolean) => string;
type Importer = () => Promise<{ texToSvg: Converter }>;

const defaultImporter: Importer = () => import('./mathjax');
let importer = defaultImporter;
let convert: Converter | null = null;
let pending: Promise<boolean> | null = null;
let wanted = false;

/** Loads MathJax once; false when the load failed (the next call tries again). */
export function loadMath(): Promise<boolean> {
  if (convert) return Promise.resolve(true);
  pending ??= importer().then(
    (mod) => {
      convert = mod.texToSvg;
      return true;
    },
    (err: unknown) => {
      console.warn('公式排版组件加载失败', err);
      pending = null;
      return false;
    },
  );
  return pending;
}

export function mathReady(): boolean {
  return convert !== null;
}

/** Whether a compile since the last call met a formula before MathJax was loaded (and clears it). */
export function takeMathWanted(): boolean {
  const was = wanted;
  wanted = false;
  return was;
}

/** Test hook: swaps the module loader and forgets a loaded MathJax. */
export function resetMathForTests(next?: Importer): void {
  importer = next ?? defaultImporter;
  convert = null;
  pending = null;
  wanted = false;
  cache.clear();
}

export type Formula = { svg: string } | { error: string };

const CACHE_LIMIT = 256;
const cache = new Map<string, Formula>();

// MathJax's bookkeeping attributes: nothing draws with them.
const BOOKKEEPING_RE = / (?:data-[\w-]+|role|focusable)="[^"]*"/g;

/**
 * The SVG of a TeX formula, or its parse error; null while MathJax is not
 * loaded. Results are kept in a small LRU, as the preview compiles often.
 */
export function renderTex(tex: string, display: boolean): Formula | null {
  if (!convert) {
    wanted = true;
    return null;
  }
  const key = (display ? 'D' : 'I') + tex;
  const hit = cache.get(key);
  if (hit !== undefined) {
    cache.delete(key);
    cache.set(key, hit);
    return hit;
  }
  let out: Formula;
  try {
    out = { svg: convert(tex, display).replace(BOOKKEEPING_RE, '') };
  } catch (err) {
    out = {
      error:
        err instanceof Error || (err && typeof err === 'object' && 'message' in err)
          ? String((err as Error).message)
          : String(err),
    };
  }
  cache.set(key, out);
  if (cache.size > CACHE_LIMIT) cache.delete(cache.keys().next().value as string);
  return out;
}
