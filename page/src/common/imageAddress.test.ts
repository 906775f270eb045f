import { describe, expect, it } from 'vitest';

import {
  addressMap,
  imageVersion,
  remoteImageAddress,
  remoteUrlOf,
  workspaceAddressesIn,
  workspaceImageAddress,
  workspacePathOf,
} from './imageAddress';

describe('image addresses', () => {
  it.each(['images/a.png', 'images/图 一.png', "images/it's (1)*!.png", 'deep/er/x%y#z?.jpg', 'images/&<">.png'])(
    'a workspace address of "%s" needs no escaping and gives its path back',
    (path) => {
      const address = workspaceImageAddress(path, { size: 1234, updatedAt: 1700000000123 });
      expect(address).toMatch(/^pell-img:\/\/ws\/[A-Za-z0-9%\-._~/]+\?v=1234-1700000000123$/);
      expect(workspacePathOf(address)).toBe(path);
      expect(workspaceAddressesIn(`<img src="${address}" alt="x">`)).toEqual([address]);
    },
  );

  it('carries the version, so a replaced file has another address', () => {
    const before = workspaceImageAddress('images/a.png', { size: 10, updatedAt: 1000 });
    expect(workspaceImageAddress('images/a.png', { size: 10, updatedAt: 2000 })).not.toBe(before);
    expect(workspaceImageAddress('images/a.png', { size: 11, updatedAt: 1000 })).not.toBe(before);
    expect(imageVersion({ size: 10.0, updatedAt: 1000.9 })).toBe('10-1000');
    expect(workspaceImageAddress('images/a.png', { size: 10, updatedAt: 1000 }, 32)).toBe(before + '&w=32');
  });

  it('finds each workspace address once, in order, and nothing else', () => {
    const map = addressMap({ 'b.png': { size: 1, updatedAt: 1 }, 'a.png': { size: 2, updatedAt: 2 } });
    const text =
      `<img src="${map['a.png']}"><img src="${map['b.png']}"><img src="${map['a.png']}">` + 'pell-img://remote/?u=x';
    expect(workspaceAddressesIn(text)).toEqual([map['a.png'], map['b.png']]);
    expect(workspacePathOf('pell-img://remote/?u=x')).toBeNull();
    expect(workspacePathOf('https://example.com/a.png')).toBeNull();
  });

  it('sends a remote picture through the host and reads its address back', () => {
    const url = 'https://example.com/a b.png?x=1&y=2#f';
    expect(remoteUrlOf(remoteImageAddress(url))).toBe(url);
    expect(remoteImageAddress(url, { referer: false }).endsWith('&r=0')).toBe(true);
    expect(remoteUrlOf(remoteImageAddress(url, { referer: false }))).toBe(url);
    expect(remoteUrlOf('pell-img://ws/a.png?v=1-1')).toBeNull();
  });
});
