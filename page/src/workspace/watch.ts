// Subscription to the host's workspace watcher.
import { invoke, listen } from '../platform/bridge';

/** What the page says when the open workspace folder was deleted or moved away. */
export function goneMessage(dir: string): string {
  return `工作区已不存在：${dir}`;
}

/**
 * Subscribes to "vault:change" and "vault:gone" first (so no notice is
 * missed), then asks the host to watch `dir`. When that fails the
 * subscriptions are removed and the failure passed on. Removing the
 * subscriptions leaves the host watcher alone. "vault:gone" (the folder was
 * deleted or moved away) is the watcher's last notice.
 */
export async function watchVault(
  dir: string,
  onChange: (paths: string[]) => void,
  onGone: (dir: string) => void = () => {},
): Promise<() => void> {
  const unlistenChange = await listen<unknown>('vault:change', (envelope) => {
    const payload = envelope.payload;
    if (Array.isArray(payload)) onChange(payload.filter((p): p is string => typeof p === 'string'));
  });
  const unlistenGone = await listen<unknown>('vault:gone', (envelope) => {
    if (envelope.payload === dir) onGone(dir);
  });
  const unlisten = () => {
    unlistenChange();
    unlistenGone();
  };
  try {
    await invoke('vault_watch', { dir });
  } catch (err) {
    unlisten();
    throw err;
  }
  return unlisten;
}
