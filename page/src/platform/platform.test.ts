import { describe, expect, it } from 'vitest';

import { detectOs, shortcut } from './platform';

describe('platform detection', () => {
  it('recognises the platforms case-insensitively', () => {
    expect(detectOs('MacIntel')).toBe('mac');
    expect(detectOs('macOS')).toBe('mac');
    expect(detectOs('iPhone')).toBe('mac');
    expect(detectOs('iPad')).toBe('mac');
    expect(detectOs('Win32')).toBe('windows');
    expect(detectOs('Windows')).toBe('windows');
    expect(detectOs('Linux x86_64')).toBe('linux');
    expect(detectOs('X11; Ubuntu')).toBe('linux');
    expect(detectOs('CrOS')).toBe('linux');
    expect(detectOs('FreeBSD amd64')).toBe('linux');
    expect(detectOs('')).toBe('other');
    expect(detectOs('Nintendo')).toBe('other');
  });

  it('prefers mac over the later rules', () => {
    expect(detectOs('Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)')).toBe('mac');
    expect(detectOs('Mozilla/5.0 (Windows NT 10.0; Win64; x64)')).toBe('windows');
  });

  it('writes keyboard hints per platform', () => {
    expect(shortcut('V', 'mac')).toBe('⌘V');
    expect(shortcut('V', 'windows')).toBe('Ctrl+V');
    expect(shortcut('V', 'linux')).toBe('Ctrl+V');
    expect(shortcut('B', 'other')).toBe('Ctrl+B');
  });
});
