// Client of the shell's HTTP service: any http/https address, outside the web
// view's origin rules. The host answers the body as Base64 text (much smaller
// on the bridge than an array of numbers); it is decoded here.
import { bytesToBase64, base64ToBytes } from '../common/base64';
import { invoke } from './bridge';

export interface HttpOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: Uint8Array | string | null;
  timeoutMs?: number;
  /** A larger answer fails instead of arriving whole. */
  maxBytes?: number;
  signal?: AbortSignal;
}

export interface HttpResponse {
  status: number;
  /** Lower-case header names. */
  headers: Record<string, string>;
  bytes: Uint8Array;
}

/** The shape shared by the shell client and test doubles. */
export type HttpFetcher = (url: string, options?: HttpOptions) => Promise<HttpResponse>;

interface HostAnswer {
  status: number;
  headers: Record<string, string>;
  body: string;
}

let nextRid = 1;

function abortError(): DOMException {
  return new DOMException('请求已取消', 'AbortError');
}

export const httpFetch: HttpFetcher = async (url, options = {}) => {
  const { signal } = options;
  if (signal?.aborted) throw abortError();
  const rid = `h${Date.now().toString(36)}-${nextRid++}`;
  // Bytes cross the bridge as Base64 text, never as an array of numbers.
  const body =
    options.body == null
      ? null
      : bytesToBase64(typeof options.body === 'string' ? new TextEncoder().encode(options.body) : options.body);
  const onAbort = () => {
    invoke('plugin:http|cancel', { rid }).catch(() => {});
  };
  signal?.addEventListener('abort', onAbort, { once: true });
  try {
    const answer = await invoke<HostAnswer>('plugin:http|fetch', {
      url,
      method: options.method ?? 'GET',
      headers: options.headers ?? {},
      body,
      timeoutMs: options.timeoutMs ?? null,
      maxBytes: options.maxBytes ?? null,
      rid,
    });
    if (signal?.aborted) throw abortError();
    return { status: answer.status, headers: answer.headers ?? {}, bytes: base64ToBytes(answer.body ?? '') };
  } catch (err) {
    if (signal?.aborted) throw abortError();
    throw err;
  } finally {
    signal?.removeEventListener('abort', onAbort);
  }
};
