import { describe, expect, it } from 'vitest';

import { extOf, flattenFiles, folderLabel, isDraftPath, isImagePath, remapPaths, stripExt } from './paths';
import type { EntryDto } from './types';

describe('remapPaths', () => {
  it.each([
    ['a', 'a', 'b', 'b'],
    ['a/x.md', 'a', 'b', 'b/x.md'],
    ['a/deep/y.md', 'a', 'c/b', 'c/b/deep/y.md'],
    ['ab/x.md', 'a', 'b', 'ab/x.md'],
    ['a.md', 'a', 'b', 'a.md'],
    ['x/a', 'a', 'b', 'x/a'],
    ['note.md', 'note.md', 'renamed.md', 'renamed.md'],
  ])('%s through %s → %s gives %s', (path, from, to, out) => {
    expect(remapPaths(path, from, to)).toBe(out);
  });
});

describe('kinds and names', () => {
  it.each([
    ['a.md', true, false],
    ['A/B.MARKDOWN', true, false],
    ['notes.txt', true, false],
    ['pic.PNG', false, true],
    ['x/y.jpeg', false, true],
    ['data.json', false, false],
    ['.md', false, false],
  ])('%s: draft %s, image %s', (path, draft, image) => {
    expect(isDraftPath(path)).toBe(draft);
    expect(isImagePath(path)).toBe(image);
  });

  it('takes only the final extension', () => {
    expect(extOf('a/v1.0/b.tar.gz')).toBe('gz');
    expect(stripExt('b.tar.gz')).toBe('b.tar');
    expect(stripExt('README')).toBe('README');
  });

  it('labels a folder by its last segment', () => {
    expect(folderLabel('/Users/me/写作/')).toBe('写作');
    expect(folderLabel('C:\\docs\\wx')).toBe('wx');
    expect(folderLabel(null)).toBe('');
  });
});

describe('flattenFiles', () => {
  const file = (path: string): EntryDto => ({ name: path, path, isDir: false, size: 0, updatedAt: 0, children: null });
  it('lists files depth-first in tree order and skips folders', () => {
    const tree: EntryDto[] = [
      {
        ...file('a'),
        isDir: true,
        children: [file('a/1.md'), { ...file('a/b'), isDir: true, children: [file('a/b/2.md')] }],
      },
      { ...file('empty'), isDir: true, children: [] },
      file('z.md'),
    ];
    expect(flattenFiles(tree).map((e) => e.path)).toEqual(['a/1.md', 'a/b/2.md', 'z.md']);
  });
});
