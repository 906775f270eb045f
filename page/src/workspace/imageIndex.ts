// The page's index of workspace images: path → size and modification time,
// in tree order. It comes with the opening and follows every tree the host
// lists afterwards, so added, replaced, removed and renamed images are known
// without reading any of them.
import type { ImageInfo } from '../common/imageAddress';
import { flattenFiles, isImagePath } from './paths';
import type { EntryDto, ImageIndexEntry } from './types';

export type ImageIndex = Readonly<Record<string, ImageInfo>>;

export function indexFromEntries(entries: readonly ImageIndexEntry[]): ImageIndex {
  const out: Record<string, ImageInfo> = {};
  for (const e of entries) out[e.path] = { size: e.size, updatedAt: e.updatedAt };
  return out;
}

export function indexFromTree(tree: readonly EntryDto[]): ImageIndex {
  const out: Record<string, ImageInfo> = {};
  for (const e of flattenFiles(tree)) if (isImagePath(e.path)) out[e.path] = { size: e.size, updatedAt: e.updatedAt };
  return out;
}

/** Same paths in the same order with the same versions. */
export function sameIndex(a: ImageIndex, b: ImageIndex): boolean {
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (let i = 0; i < ka.length; i++) {
    const x = a[ka[i]];
    const y = b[kb[i]];
    if (ka[i] !== kb[i] || x.size !== y.size || x.updatedAt !== y.updatedAt) return false;
  }
  return true;
}
