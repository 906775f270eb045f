import { describe, expect, it } from 'vitest';

import { collectImageRefs, isUnreferenced, locateImage, unreferencedImages } from './imageRefs';
import type { DraftDto } from './types';

const draft = (id: string, content: string): DraftDto => ({ id, name: id, content, updatedAt: 0 });

describe('image references', () => {
  const drafts = [
    draft('a.md', '# A\n\n![[cat.png]]\n\n![[images/sub/dog.jpg|300]]'),
    draft('b.md', '![封面](images/%E5%B0%81%E9%9D%A2.png "题图")\n![remote](https://x.test/r.png)\n![sp](my pic.png)'),
  ];
  const refs = collectImageRefs(drafts);
  const images = {
    'images/cat.png': 'data:,',
    'images/封面.png': 'data:,',
    'images/my pic.png': 'data:,',
    'images/r.png': 'data:,',
    'images/orphan.webp': 'data:,',
    'images/sub/dog.jpg|300': 'data:,',
  };

  it.each([
    ['images/cat.png', false, 'a wiki embed by base name counts'],
    ['images/封面.png', false, 'a percent-encoded destination counts by its decoded base name'],
    ['images/my pic.png', false, 'a destination with a space counts'],
    ['images/r.png', true, 'a remote image refers to nothing local'],
    ['images/orphan.webp', true, 'nobody refers to it'],
    ['other/cat.png', false, 'any folder, same base name'],
  ])('%s unreferenced: %s (%s)', (path, unreferenced) => {
    expect(isUnreferenced(path, refs)).toBe(unreferenced);
  });

  it('lists the unreferenced images of the map', () => {
    expect(unreferencedImages(images, refs)).toEqual(['images/r.png', 'images/orphan.webp']);
  });

  it('an image becomes referenced once any draft embeds it', () => {
    const more = collectImageRefs([...drafts, draft('c.md', 'text ![[orphan.webp]] text')]);
    expect(isUnreferenced('images/orphan.webp', more)).toBe(false);
  });
});

describe('locateImage', () => {
  const drafts = [
    draft('first.md', 'x\n![[cat.png]]'),
    draft('active.md', 'intro\n\nmore\n![a](images/cat.png)\n![[dog.png]]'),
  ];

  it('prefers the first referring line of the active draft', () => {
    expect(locateImage('images/cat.png', drafts, 'active.md')).toEqual({ draftId: 'active.md', line: 3 });
  });

  it('falls back to the first other draft in order', () => {
    expect(locateImage('images/dog.png', [draft('z.md', 'no'), ...drafts], 'first.md')).toEqual({
      draftId: 'active.md',
      line: 4,
    });
  });

  it('finds nothing for an image nobody refers to', () => {
    expect(locateImage('images/none.png', drafts, 'active.md')).toBeNull();
  });
});
