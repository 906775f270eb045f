// Subscription to the host's workspace watcher.
import { invoke, listen } from '../shell/bridge';

/**
 * Subscribes to "vault:change" first (so no notice is missed), then asks the
 * host to watch `dir`. When that fails the subscription is removed and the
 * failure passed on. Removing the subscription leaves the host watcher alone.
 */
export async function watchVault(dir: string, onChange: (paths: string[]) => void): Promise<() => void> {
  const unlisten = await listen<unknown>('vault:change', (envelope) => {
    const payload = envelope.payload;
    if (Array.isArray(payload)) onChange(payload.filter((p): p is string => typeof p === 'string'));
  });
  try {
    await invoke('vault_watch', { dir });
  } catch (err) {
    unlisten();
    throw err;
  }
  return unlisten;
}
