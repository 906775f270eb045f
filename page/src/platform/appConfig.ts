// Page copy of the user settings: loaded once at start, read synchronously,
// written through to the host without waiting.
import { errorText, inShell, invoke, uploadBody } from './bridge';
import { bytesToBase64 } from '../common/base64';

let cache = new Map<string, string>();
let loaded = false;

export async function load(): Promise<void> {
  try {
    const all = await invoke<Record<string, unknown>>('config_load');
    const next = new Map<string, string>();
    if (all && typeof all === 'object') {
      for (const [key, value] of Object.entries(all)) {
        if (typeof value === 'string') next.set(key, value);
      }
    }
    cache = next;
  } catch {
    cache = new Map();
  }
  loaded = true;
}

export function isLoaded(): boolean {
  return loaded;
}

export function get(key: string): string | null {
  if (!loaded) console.warn('appConfig 还没初始化就被读了', key);
  return cache.get(key) ?? null;
}

export function set(key: string, value: string): void {
  cache.set(key, value);
  invoke('config_write', { key, value }).catch((err) => console.warn('设置写盘失败', key, errorText(err)));
}

export function remove(key: string): void {
  cache.delete(key);
  invoke('config_remove', { key }).catch((err) => console.warn('设置删除失败', key, errorText(err)));
}

/** Test hook: forget the cache and the loaded flag. */
export function resetForTests(): void {
  cache = new Map();
  loaded = false;
}

export type SaveFilter = { name: string; extensions: string[] };

/**
 * Save-as: asks for a path with the shell's save dialog, then writes the bytes
 * (posted as a request body in the shell, else sent as Base64 text). Resolves
 * false when the user cancels.
 */
export async function saveAs(
  suggestedName: string,
  content: Uint8Array | string,
  filters: SaveFilter[] = [],
): Promise<boolean> {
  const path = await invoke<string | null>('plugin:dialog|save', {
    title: '另存为',
    defaultPath: suggestedName,
    filters,
  });
  if (!path) return false;
  if (inShell() && content instanceof Uint8Array) {
    // Large bytes go as a request body: a script message of tens of megabytes
    // would hold the window for seconds.
    await invoke('file_save', { path, body: await uploadBody(content) });
    return true;
  }
  const bytes = typeof content === 'string' ? new TextEncoder().encode(content) : content;
  await invoke('file_save', { path, data: bytesToBase64(bytes) });
  return true;
}
