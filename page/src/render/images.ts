import { lastSegment } from './source';
import type { ImageMap } from './compile/types';

/**
 * The compiler's images map from the workspace images (relative path → data
 * URL): every path, plus each base name for the first image that has it,
 * unless that name is already a key.
 */
export function buildImageMap(
  images: Readonly<Record<string, string>> | Iterable<readonly [string, string]>,
): ImageMap {
  const entries: (readonly [string, string])[] =
    Symbol.iterator in images
      ? Array.from(images as Iterable<readonly [string, string]>)
      : Object.entries(images as Record<string, string>);
  const out: Record<string, string> = {};
  for (const [path, url] of entries) out[path] = url;
  for (const [path, url] of entries) {
    const base = lastSegment(path);
    if (!Object.hasOwn(out, base)) out[base] = url;
  }
  return out;
}
