// Which image addresses leave the article as they are and which are fetched
// (the page fetches them in platform/remoteImages.ts).

/** Images already stored by WeChat: never fetched, left as they are. */
export const WECHAT_IMAGE_HOSTS: readonly string[] = ['mmbiz.qpic.cn', 'mmbiz.qlogo.cn'];

function remoteUrl(src: string): URL | null {
  try {
    const url = new URL(src);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

/** Any http(s) address. */
export function isRemoteImage(src: string): boolean {
  return remoteUrl(src) !== null;
}

/** An http(s) address outside WeChat's own image hosts. */
export function isFetchableImage(src: string): boolean {
  const url = remoteUrl(src);
  return url !== null && !WECHAT_IMAGE_HOSTS.includes(url.hostname.toLowerCase());
}

/** The shell's HTTP service refuses an answer over the cap with the code "too_large". */
export function isTooLarge(err: unknown): boolean {
  return typeof err === 'object' && err !== null && (err as { code?: unknown }).code === 'too_large';
}
