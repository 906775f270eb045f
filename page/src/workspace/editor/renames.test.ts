import { describe, expect, it } from 'vitest';

import { pairRenamed } from './renames';

describe('pairRenamed', () => {
  it('pairs a single rename', () => {
    expect([...pairRenamed(['a.md', 'b.md'], ['c.md', 'b.md'])]).toEqual([['a.md', 'c.md']]);
  });

  it('pairs a folder rename by file name', () => {
    const pairs = pairRenamed(['a/x.md', 'a/y.md', 'z.md'], ['b/x.md', 'b/y.md', 'z.md']);
    expect(pairs.get('a/x.md')).toBe('b/x.md');
    expect(pairs.get('a/y.md')).toBe('b/y.md');
  });

  it('pairs nothing for a deletion or an addition alone', () => {
    expect(pairRenamed(['a.md', 'b.md'], ['b.md']).size).toBe(0);
    expect(pairRenamed(['a.md'], ['a.md', 'n.md']).size).toBe(0);
  });
});
