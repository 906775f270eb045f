import { describe, expect, it } from 'vitest';

import { ancestorsOf, dropFolderFor, isNoopDrop, placeMenu, rowIndent, visibleRows } from './treeView';
import type { EntryDto } from './types';

const file = (path: string): EntryDto => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  isDir: false,
  size: 0,
  updatedAt: 0,
  children: null,
});
const folder = (path: string, children: EntryDto[]): EntryDto => ({ ...file(path), isDir: true, children });

const TREE: EntryDto[] = [
  folder('a', [folder('a/b', [file('a/b/c.md')]), file('a/x.md')]),
  folder('d', []),
  file('top.md'),
];

describe('visibleRows', () => {
  it('shows only the top level when nothing is expanded', () => {
    expect(visibleRows(TREE, new Set()).map((r) => r.entry.path)).toEqual(['a', 'd', 'top.md']);
  });

  it('descends into expanded folders with their depth', () => {
    const rows = visibleRows(TREE, new Set(['a', 'a/b']));
    expect(rows.map((r) => [r.entry.path, r.depth])).toEqual([
      ['a', 0],
      ['a/b', 1],
      ['a/b/c.md', 2],
      ['a/x.md', 1],
      ['d', 0],
      ['top.md', 0],
    ]);
  });

  it('hides children of an expanded folder whose parent is collapsed', () => {
    expect(visibleRows(TREE, new Set(['a/b'])).map((r) => r.entry.path)).toEqual(['a', 'd', 'top.md']);
  });

  it('indents 6 px plus 11 px per level', () => {
    expect([0, 1, 2].map(rowIndent)).toEqual([6, 17, 28]);
  });
});

describe('ancestorsOf', () => {
  it.each([
    ['a/b/c.md', ['a', 'a/b']],
    ['top.md', []],
    [null, []],
  ])('%s → %j', (id, out) => {
    expect(ancestorsOf(id)).toEqual(out);
  });
});

describe('drops', () => {
  it('targets a folder itself, a file’s parent, or the root for empty space', () => {
    expect(dropFolderFor(TREE[0])).toBe('a');
    expect(dropFolderFor(file('a/x.md'))).toBe('a');
    expect(dropFolderFor(file('top.md'))).toBe('');
    expect(dropFolderFor(null)).toBe('');
  });

  it.each([
    ['a/x.md', 'a', true, 'onto its own folder (a sibling file targets it)'],
    ['a', 'a', true, 'onto itself'],
    ['a', 'a/b', true, 'into its own child'],
    ['top.md', '', true, 'root file onto the root'],
    ['a/x.md', 'd', false, 'into another folder'],
    ['a/x.md', '', false, 'up to the root'],
    ['a', 'ab', false, 'into a folder whose name starts alike'],
  ])('%s → %s is a no-op: %s (%s)', (dragged, target, noop) => {
    expect(isNoopDrop(dragged, target)).toBe(noop);
  });
});

describe('placeMenu', () => {
  it('opens at the pointer when it fits', () => {
    expect(placeMenu(100, 100, 180, 200, 1000, 800)).toEqual({ left: 100, top: 100 });
  });

  it('opens to the left of the pointer when it would overflow on the right', () => {
    expect(placeMenu(900, 100, 180, 200, 1000, 800)).toEqual({ left: 720, top: 100 });
  });

  it('never goes past the left margin', () => {
    expect(placeMenu(150, 100, 180, 200, 300, 800)).toEqual({ left: 8, top: 100 });
  });

  it('moves up to end 8 px above the bottom edge', () => {
    expect(placeMenu(100, 700, 180, 200, 1000, 800)).toEqual({ left: 100, top: 592 });
  });

  it('exactly touching the margin still fits', () => {
    expect(placeMenu(812, 592, 180, 200, 1000, 800)).toEqual({ left: 812, top: 592 });
  });
});
