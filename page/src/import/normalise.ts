// What the author pasted into the import field, as a web address or nothing.

function webUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

const NOT_WEB = new Set(['mailto', 'javascript', 'data', 'file', 'tel', 'about', 'blob']);

/** Why `text` cannot be imported, in the author's words; '' when it can (or is still empty). */
export function addressProblem(text: string): string {
  const trimmed = text.trim();
  if (trimmed === '' || normaliseWebUrl(trimmed)) return '';
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(trimmed)?.[1]?.toLowerCase();
  const other = scheme && scheme !== 'http' && scheme !== 'https' && !scheme.includes('.');
  if (other && (trimmed.slice(scheme.length + 1).startsWith('//') || NOT_WEB.has(scheme)))
    return '只能导入网页：地址要以 http:// 或 https:// 开头';
  if (/\s/.test(trimmed)) return '地址里不能有空格，看看是不是多粘了别的文字';
  return '这不像网页地址：要有完整的域名，比如 https://mp.weixin.qq.com/s/…';
}

/** The normalised http(s) address for `text`, or null when it is not a web address. */
export function normaliseWebUrl(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const direct = webUrl(trimmed);
  if (direct) {
    if (direct.protocol === 'http:' || direct.protocol === 'https:') {
      return direct.hostname.includes('.') ? direct.href : null;
    }
    // mailto:, javascript: and the like; "example.com:8080/x" parses with a dotted "scheme".
    if (!direct.protocol.slice(0, -1).includes('.')) return null;
  }
  const guessed = webUrl('https://' + trimmed);
  if (guessed && guessed.hostname.includes('.')) return guessed.href;
  return null;
}
