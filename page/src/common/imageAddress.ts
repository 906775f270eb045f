// Addresses of the host's image scheme. Workspace images are served from disk
// by path, with their version (size and modification time) in the address so
// a file replaced on disk gets a new address and shows its new picture;
// remote pictures are fetched by the host under a size cap. The page never
// holds image bytes for display.

export const IMAGE_SCHEME = 'pell-img';
const WORKSPACE_PREFIX = IMAGE_SCHEME + '://ws/';
const REMOTE_PREFIX = IMAGE_SCHEME + '://remote/?u=';

/** What the workspace index knows of an image file. */
export interface ImageInfo {
  size: number;
  /** Modification time in milliseconds. */
  updatedAt: number;
}

/** The host's remote picture cap (the web import's too). */
export const REMOTE_IMAGE_LIMIT = 12 * 1024 * 1024;

/** Percent-encodes everything but unreserved characters, so an address needs no HTML escaping. */
function encodeSegment(segment: string): string {
  return encodeURIComponent(segment).replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

/** "<size>-<ms>", as the host builds its entity tag. */
export function imageVersion(info: ImageInfo): string {
  return `${Math.max(0, Math.trunc(info.size))}-${Math.max(0, Math.trunc(info.updatedAt))}`;
}

/** The address of a workspace image; `thumb` asks for a copy at most that many pixels on its longer edge. */
export function workspaceImageAddress(path: string, info: ImageInfo, thumb = 0): string {
  const encoded = path.split('/').map(encodeSegment).join('/');
  return WORKSPACE_PREFIX + encoded + '?v=' + imageVersion(info) + (thumb > 0 ? '&w=' + Math.round(thumb) : '');
}

/** Path → the address the window shows each image of an index by. */
export function addressMap(index: Readonly<Record<string, ImageInfo>>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [path, info] of Object.entries(index)) out[path] = workspaceImageAddress(path, info);
  return out;
}

/** The workspace path of an image address, or null for any other address. */
export function workspacePathOf(src: string): string | null {
  if (!src.startsWith(WORKSPACE_PREFIX)) return null;
  const path = src.slice(WORKSPACE_PREFIX.length).split(/[?#]/)[0];
  try {
    return path.split('/').map(decodeURIComponent).join('/');
  } catch {
    return null;
  }
}

/** Every workspace image address in a piece of HTML (or any text), in order of appearance, once each. */
export function workspaceAddressesIn(text: string): string[] {
  return [...new Set(text.match(/pell-img:\/\/ws\/[A-Za-z0-9%\-._~/]+\?v=\d+-\d+(?:&(?:amp;)?w=\d+)?/g) ?? [])];
}

/**
 * A remote picture fetched through the host (capped, never downloaded whole by
 * the web view); `referer: false` sends no Referer (WeChat's image hosts).
 */
export function remoteImageAddress(url: string, options: { referer?: boolean } = {}): string {
  return REMOTE_PREFIX + encodeURIComponent(url) + (options.referer === false ? '&r=0' : '');
}

export function isRemoteImageAddress(src: string): boolean {
  return src.startsWith(REMOTE_PREFIX);
}

/** The remote address behind a host address, or null. */
export function remoteUrlOf(src: string): string | null {
  if (!isRemoteImageAddress(src)) return null;
  try {
    return decodeURIComponent(src.slice(REMOTE_PREFIX.length).split(/[&#]/)[0]);
  } catch {
    return null;
  }
}

/** Any http(s) address. */
export function isHttpAddress(src: string): boolean {
  return /^https?:\/\//i.test(src.trim());
}
