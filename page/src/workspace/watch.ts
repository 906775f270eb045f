// Subscription to the host's workspace watcher.
import { invoke, listen } from '../platform/bridge';

/** What the page says when the open workspace folder was deleted or moved away. */
export function goneMessage(dir: string): string {
  return `工作区已不存在：${dir}`;
}

// The host installs watchers on its worker pool: each is asked for once the
// one before has answered, so the one asked for last is the one that stays.
let watchCalls: Promise<unknown> = Promise.resolve();

function askToWatch(dir: string): Promise<unknown> {
  const call = watchCalls.then(() => invoke('vault_watch', { dir }));
  watchCalls = call.catch(() => undefined);
  return call;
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
    await askToWatch(dir);
  } catch (err) {
    unlisten();
    throw err;
  }
  return unlisten;
}

export interface WatchHandlers {
  /** Paths changed on disk, gathered over the batch time. */
  batch(paths: string[]): void;
  /** The workspace folder went away; nothing more is reported for it. */
  gone(dir: string): void;
  failed(err: unknown): void;
}

/**
 * One workspace watch at a time: starting another ends the previous one, and
 * notices that arrive for an ended watch are dropped.
 */
export function createWatchLink(batchMs: number, on: WatchHandlers) {
  let token = 0;
  let unwatch: (() => void) | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const pending = new Set<string>();

  function stop(): void {
    token++;
    unwatch?.();
    unwatch = null;
    if (timer) clearTimeout(timer);
    timer = null;
    pending.clear();
  }

  function start(dir: string): void {
    stop();
    const mine = token;
    watchVault(
      dir,
      (paths) => {
        if (mine !== token) return;
        for (const p of paths) pending.add(p);
        if (timer) clearTimeout(timer);
        timer = setTimeout(() => {
          timer = null;
          const batch = [...pending];
          pending.clear();
          on.batch(batch);
        }, batchMs);
      },
      (goneDir) => {
        if (mine !== token) return;
        stop();
        on.gone(goneDir);
      },
    ).then(
      (end) => {
        if (mine === token) unwatch = end;
        else end();
      },
      (err) => {
        if (mine === token) on.failed(err);
      },
    );
  }

  return { start, stop };
}
