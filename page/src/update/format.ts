// Display rules of the updater: error text, release date, progress and sizes.
import { errorCode, errorText } from '../platform/bridge';

export const LINUX_UNSUPPORTED = '这种安装方式不支持自动更新（Linux 上只有 AppImage 可以），请到发布页下载新版本。';

/** The message to show for an updater error. */
export function updateErrorText(error: unknown): string {
  if (errorCode(error) === 'not_supported') return LINUX_UNSUPPORTED;
  const message = error === undefined || error === null ? '' : errorText(error);
  return message === '' ? '未知错误' : message;
}

/** The feed date as shown: its first ten characters when they read YYYY-MM-DD, else nothing. */
export function shownDate(date: string | null | undefined): string | null {
  if (!date) return null;
  const head = date.slice(0, 10);
  return /^\d{4}-\d{2}-\d{2}$/.test(head) ? head : null;
}

/** Percent of the download, or null without a known total. */
export function percent(received: number, total: number | null): number | null {
  if (total === null || !(total > 0)) return null;
  return Math.min(100, Math.round((received / total) * 100));
}

export function megabytes(bytes: number): string {
  return (bytes / 1024 / 1024).toFixed(1) + ' MB';
}

/** The download line in the dialog's footer. */
export function downloadLine(received: number, total: number | null): string {
  const p = percent(received, total);
  if (p === null || total === null) return '正在下载… ' + megabytes(received);
  return `正在下载… ${p}%（${megabytes(received)} / ${megabytes(total)}）`;
}
