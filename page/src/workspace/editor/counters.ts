// Counters tuned to WeChat's article limit, and the header's breadcrumb.

export const WARN_AT = 18000;
export const LIMIT = 20000;

export type CountBand = 'ok' | 'warn' | 'over';

/** Characters that are not white space (\s covers the full-width space too). */
export function countChars(text: string): number {
  return text.replace(/\s+/g, '').length;
}

export function countBand(count: number): CountBand {
  if (count >= LIMIT) return 'over';
  if (count >= WARN_AT) return 'warn';
  return 'ok';
}

export function bandTooltip(band: CountBand): string | undefined {
  if (band === 'over') return '已超过微信 2 万字上限';
  if (band === 'warn') return '接近微信 2 万字上限';
  return undefined;
}

/** Minutes at 400 characters a minute, never below one. */
export function readingMinutes(count: number): number {
  return Math.max(1, Math.round(count / 400));
}

/** A draft id as breadcrumb segments, the file's draft extension dropped. */
export function breadcrumb(id: string): string[] {
  const parts = id.split('/').filter((s) => s !== '');
  if (parts.length > 0) {
    parts[parts.length - 1] = parts[parts.length - 1].replace(/\.(md|markdown|txt)$/i, '');
  }
  return parts;
}
