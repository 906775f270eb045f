// The access-token cache and the content-addressed upload cache, both kept in
// the settings store (the token lives in the credential store through it).
import { deps } from './deps';

export const TOKEN_KEY = 'wechat-token';
export const UPLOADS_KEY = 'wechat-uploads';

export interface CachedToken {
  appid: string;
  token: string;
  expiresAt: number;
}

export interface UploadEntry {
  url: string;
  mediaId: string;
}

function parseObject(raw: string | null): Record<string, unknown> | null {
  if (!raw) return null;
  try {
    const v: unknown = JSON.parse(raw);
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function readToken(): CachedToken | null {
  const o = parseObject(deps.settings.get(TOKEN_KEY));
  if (!o || typeof o.token !== 'string' || typeof o.appid !== 'string' || typeof o.expiresAt !== 'number') return null;
  return { appid: o.appid, token: o.token, expiresAt: o.expiresAt };
}

export function writeToken(entry: CachedToken): void {
  try {
    deps.settings.set(TOKEN_KEY, JSON.stringify(entry));
  } catch {
    // not remembered, nothing else
  }
}

export function clearTokenCache(): void {
  deps.settings.remove(TOKEN_KEY);
}

export function clearUploadCache(): void {
  deps.settings.remove(UPLOADS_KEY);
}

export function readUploads(): Record<string, UploadEntry> {
  const o = parseObject(deps.settings.get(UPLOADS_KEY)) ?? {};
  const out: Record<string, UploadEntry> = {};
  for (const [key, value] of Object.entries(o)) {
    if (typeof value === 'string') out[key] = { url: value, mediaId: '' };
    else if (value && typeof value === 'object') {
      const v = value as { url?: unknown; mediaId?: unknown };
      out[key] = {
        url: typeof v.url === 'string' ? v.url : '',
        mediaId: typeof v.mediaId === 'string' ? v.mediaId : '',
      };
    }
  }
  return out;
}

export function lookupUpload(key: string): UploadEntry | null {
  return readUploads()[key] ?? null;
}

export function storeUpload(key: string, entry: UploadEntry): void {
  try {
    const all = readUploads();
    all[key] = entry;
    deps.settings.set(UPLOADS_KEY, JSON.stringify(all));
  } catch {
    // not remembered, nothing else
  }
}

/** SHA-256 of "v5:" + text, first 12 bytes as 24 lowercase hex digits. */
export async function uploadDigest(text: string): Promise<string> {
  const hash = await crypto.subtle.digest('SHA-256', new TextEncoder().encode('v5:' + text));
  return Array.from(new Uint8Array(hash).slice(0, 12), (b) => b.toString(16).padStart(2, '0')).join('');
}
