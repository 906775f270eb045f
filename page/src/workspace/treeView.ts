// Pure view logic of the sidebar tree: visible rows, expansion, drop rules and
// context-menu placement.
import { isAtOrBelow, parentOf } from './paths';
import type { EntryDto } from './types';

export interface TreeRow {
  entry: EntryDto;
  depth: number;
}

/** Depth-first rows; a folder's children show only while it is expanded. */
export function visibleRows(tree: readonly EntryDto[], expanded: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (list: readonly EntryDto[], depth: number) => {
    for (const entry of list) {
      rows.push({ entry, depth });
      if (entry.children && expanded.has(entry.path)) walk(entry.children, depth + 1);
    }
  };
  walk(tree, 0);
  return rows;
}

/** Ancestor folders of a path, outermost first: "a/b/c.md" → ["a", "a/b"]. */
export function ancestorsOf(path: string | null): string[] {
  if (!path) return [];
  const parts = path.split('/');
  const out: string[] = [];
  for (let i = 1; i < parts.length; i++) out.push(parts.slice(0, i).join('/'));
  return out;
}

/** Left indentation of a row in pixels. */
export function rowIndent(depth: number): number {
  return 6 + 11 * depth;
}

/** The folder a drag over this entry targets: the folder itself, else the file's parent. */
export function dropFolderFor(entry: EntryDto | null): string {
  if (!entry) return '';
  return entry.isDir ? entry.path : parentOf(entry.path);
}

/** A drop changes nothing onto the current parent, the entry itself, or inside it. */
export function isNoopDrop(dragged: string, target: string): boolean {
  return target === parentOf(dragged) || isAtOrBelow(target, dragged);
}

/** Folder for the menu's create and import items (root for empty space). */
export function menuFolderFor(entry: EntryDto | null): string {
  return dropFolderFor(entry);
}

export interface MenuBox {
  left: number;
  top: number;
}

/** Keeps a menu of size w×h opened at (x, y) inside the window with a margin. */
export function placeMenu(x: number, y: number, w: number, h: number, winW: number, winH: number, margin = 8): MenuBox {
  let left = x;
  if (x + w > winW - margin) left = Math.max(margin, x - w);
  let top = y;
  if (y + h > winH - margin) top = Math.max(margin, winH - margin - h);
  return { left, top };
}
