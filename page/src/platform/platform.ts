// Platform flags and keyboard hints.
export type OsKind = 'mac' | 'windows' | 'linux' | 'other';

export function detectOs(platformText: string): OsKind {
  const t = platformText.toLowerCase();
  if (t.includes('mac') || t.includes('iphone') || t.includes('ipad')) return 'mac';
  if (t.includes('win')) return 'windows';
  if (t.includes('linux') || t.includes('x11') || t.includes('cros') || t.includes('bsd')) return 'linux';
  return 'other';
}

export function currentOs(): OsKind {
  if (typeof navigator === 'undefined') return 'other';
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  const text = nav.userAgentData?.platform || nav.platform || nav.userAgent || '';
  return detectOs(text);
}

/** "⌘V" on macOS, "Ctrl+V" elsewhere. */
export function shortcut(key: string, os: OsKind = currentOs()): string {
  return os === 'mac' ? '⌘' + key : 'Ctrl+' + key;
}
