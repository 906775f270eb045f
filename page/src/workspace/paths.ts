// Workspace-relative path helpers: "/" separators, no leading or trailing
// slash, "" for the root. Pure functions, shared by the store and the sidebar.
import type { EntryDto } from './types';

const DRAFT_EXTS = new Set(['md', 'markdown', 'txt']);
const IMAGE_EXTS = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'avif', 'bmp']);

/** `name` under `parent`; the root is "". */
export function joinRel(parent: string, name: string): string {
  return parent === '' ? name : parent + '/' + name;
}

/** Everything before the last "/", or "" at the top level. */
export function parentOf(path: string): string {
  const at = path.lastIndexOf('/');
  return at < 0 ? '' : path.slice(0, at);
}

/** The last "/"-separated segment. */
export function lastSegment(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** Lower-cased extension of the last segment; a leading dot alone is no extension. */
export function extOf(path: string): string {
  const name = lastSegment(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

/** A file name without its final extension. */
export function stripExt(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

export function isDraftPath(path: string): boolean {
  return DRAFT_EXTS.has(extOf(path));
}

export function isImagePath(path: string): boolean {
  return IMAGE_EXTS.has(extOf(path));
}

/** True when `path` is `root` itself or lies below it. */
export function isAtOrBelow(path: string, root: string): boolean {
  return path === root || path.startsWith(root + '/');
}

/** Maps one path through a rename or move of `from` to `to`. */
export function remapPaths(path: string, from: string, to: string): string {
  if (path === from) return to;
  if (path.startsWith(from + '/')) return to + path.slice(from.length);
  return path;
}

/** All file entries of a tree, depth-first in tree order. */
export function flattenFiles(entries: readonly EntryDto[]): EntryDto[] {
  const out: EntryDto[] = [];
  const walk = (list: readonly EntryDto[]) => {
    for (const entry of list) {
      if (entry.children) walk(entry.children);
      else out.push(entry);
    }
  };
  walk(entries);
  return out;
}

/** The last segment of a folder path given by the OS (either separator). */
export function folderLabel(dir: string | null): string {
  if (!dir) return '';
  const trimmed = dir.replace(/[\\/]+$/, '');
  return trimmed.slice(Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\')) + 1);
}
