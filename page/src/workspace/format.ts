// Display texts of the sidebar: relative times, file sizes, character counts.

const MINUTE = 60_000;

/** "刚刚", "{} 分钟前", "{} 小时前", "{} 天前", else the local month/day of `t`. */
export function relativeTime(t: number, now: number): string {
  const d = Math.max(0, now - t);
  const m = Math.floor(d / MINUTE);
  if (m < 1) return '刚刚';
  if (m < 60) return `${m} 分钟前`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h} 小时前`;
  const days = Math.floor(h / 24);
  if (days < 30) return `${days} 天前`;
  const date = new Date(t);
  return `${date.getMonth() + 1}/${date.getDate()}`;
}

/** "{} B" below 1 KiB, rounded KiB below 1 MiB, else MiB with one decimal. */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** Characters that are not white space (the same rule as the editor's counter). */
export function charCount(text: string): number {
  return text.replace(/\s/gu, '').length;
}

/** "{} 字", or above 999 thousands with one decimal: "12.3k 字". */
export function countLabel(count: number): string {
  if (count > 999) return `${(count / 1000).toFixed(1)}k 字`;
  return `${count} 字`;
}
