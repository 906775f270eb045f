// The draft box as rows: one row per article, pages counted in drafts.
import type { DraftItem, WechatArticle } from './client';

export const PAGE_SIZE = 10;

export interface DraftRow {
  mediaId: string;
  updateTime: number;
  index: number;
  count: number;
  article: WechatArticle;
}

export function flattenDrafts(items: DraftItem[]): DraftRow[] {
  const rows: DraftRow[] = [];
  for (const item of items) {
    item.articles.forEach((article, index) =>
      rows.push({ mediaId: item.media_id, updateTime: item.update_time, index, count: item.articles.length, article }),
    );
  }
  return rows;
}

export function pageIndicator(offset: number, total: number): { page: number; pages: number } {
  return { page: Math.floor(offset / PAGE_SIZE) + 1, pages: Math.max(1, Math.ceil(total / PAGE_SIZE)) };
}

export function hasNextPage(offset: number, total: number): boolean {
  return offset + PAGE_SIZE < total;
}

/** Local "YYYY-MM-DD HH:mm" of a time in seconds; "" for 0 or missing. */
export function formatUpdateTime(seconds: number | undefined): string {
  if (!seconds) return '';
  const d = new Date(seconds * 1000);
  const two = (n: number) => String(n).padStart(2, '0');
  return (
    d.getFullYear() +
    '-' +
    two(d.getMonth() + 1) +
    '-' +
    two(d.getDate()) +
    ' ' +
    two(d.getHours()) +
    ':' +
    two(d.getMinutes())
  );
}

/** The row's title as shown: numbered inside a collection. */
export function rowTitle(row: DraftRow): string {
  const title = row.article.title || '（无标题）';
  return row.count > 1 ? row.index + 1 + '. ' + title : title;
}

export function rowMeta(row: DraftRow): string {
  const parts: string[] = [];
  if (row.article.author) parts.push(row.article.author);
  const time = formatUpdateTime(row.updateTime);
  if (time) parts.push(time);
  if (row.count > 1) parts.push('合集 ' + row.count + ' 篇');
  return parts.join(' · ');
}
