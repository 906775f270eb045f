// The update store: one state shared by every view, the check / install /
// skip / restart operations and the silent check after start. The host and the
// settings are passed in, so the transitions test in Node.
import { updateErrorText } from './format';

export interface UpdateInfo {
  version: string;
  notes: string;
  date: string | null;
}

export type UpdateState =
  | { phase: 'idle' }
  | { phase: 'checking' }
  | { phase: 'current' }
  | { phase: 'available'; info: UpdateInfo }
  | { phase: 'downloading'; info: UpdateInfo; received: number; total: number | null }
  | { phase: 'ready'; info: UpdateInfo }
  | { phase: 'failed'; message: string; info: UpdateInfo | null };

/** What the updater's check answers about a newer version. */
export interface UpdateHandle {
  rid: number;
  version: string;
  date?: string | null;
  body?: string | null;
}

export type DownloadEvent =
  | { event: 'Started'; data?: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface UpdaterHost {
  inShell(): boolean;
  check(): Promise<UpdateHandle | null>;
  downloadAndInstall(handle: UpdateHandle, onEvent: (event: DownloadEvent) => void): Promise<void>;
  restart(): Promise<void>;
  version(): Promise<string>;
}

export interface UpdateSettings {
  get(key: string): string | null;
  set(key: string, value: string): void;
}

export interface Clock {
  now(): number;
  later(fn: () => void, ms: number): void;
}

export const CHECK_INTERVAL_MS = 6 * 60 * 60 * 1000;
export const AUTO_CHECK_DELAY_MS = 4000;
export const KEY_LAST_CHECK = 'update.lastCheck';
export const KEY_SKIPPED = 'update.skipped';

export interface UpdateStore {
  getState(): UpdateState;
  subscribe(fn: () => void): () => void;
  checkForUpdate(options?: { silent?: boolean }): Promise<string | undefined>;
  installUpdate(): Promise<void>;
  autoCheck(): void;
  skipVersion(): void;
  restart(): Promise<void>;
  /** Opening the settings: a "current" or "failed" phase goes back to idle. */
  settingsOpened(): void;
  /** The application version, asked once; "" when unknown. */
  appVersion(): Promise<string>;
  /** The version once known (for synchronous rendering). */
  knownVersion(): string;
}

function infoOf(handle: UpdateHandle): UpdateInfo {
  return {
    version: handle.version,
    notes: typeof handle.body === 'string' ? handle.body.trim() : '',
    date: typeof handle.date === 'string' ? handle.date : null,
  };
}

export function createUpdateStore(
  host: UpdaterHost,
  settings: UpdateSettings,
  clock: Clock = { now: () => Date.now(), later: (fn, ms) => void setTimeout(fn, ms) },
): UpdateStore {
  let state: UpdateState = { phase: 'idle' };
  let handle: UpdateHandle | null = null;
  let version: Promise<string> | null = null;
  let versionText = '';
  const subscribers = new Set<() => void>();

  // Installing or installed: checks leave the state alone.
  const installing = () => state.phase === 'downloading' || state.phase === 'ready';

  const publish = (next: UpdateState) => {
    state = next;
    for (const fn of [...subscribers]) fn();
  };

  async function checkForUpdate(options: { silent?: boolean } = {}): Promise<string | undefined> {
    const silent = options.silent ?? false;
    if (!host.inShell() || installing()) return undefined;
    if (!silent) publish({ phase: 'checking' });
    try {
      const found = await host.check();
      // An install may have started meanwhile; it owns the state now.
      if (installing()) return undefined;
      if (!found) {
        publish({ phase: silent ? 'idle' : 'current' });
        return undefined;
      }
      handle = found;
      const info = infoOf(found);
      if (silent && settings.get(KEY_SKIPPED) === info.version) {
        publish({ phase: 'idle' });
        return undefined;
      }
      publish({ phase: 'available', info });
      return info.version;
    } catch (err) {
      if (installing()) return undefined;
      if (silent) {
        console.warn('自动检查更新失败', err);
        publish({ phase: 'idle' });
      } else {
        publish({ phase: 'failed', message: updateErrorText(err), info: null });
      }
      return undefined;
    }
  }

  async function installUpdate(): Promise<void> {
    if (!handle || installing()) return;
    const current = handle;
    const info = (state.phase === 'available' || state.phase === 'failed') && state.info ? state.info : infoOf(current);
    let received = 0;
    let total: number | null = null;
    publish({ phase: 'downloading', info, received, total });
    try {
      await host.downloadAndInstall(current, (event) => {
        if (event.event === 'Started') {
          const length = event.data?.contentLength;
          total = typeof length === 'number' ? length : null;
        } else if (event.event === 'Progress') {
          received += event.data.chunkLength;
        } else if (event.event === 'Finished') {
          total = total ?? received;
        }
        if (state.phase === 'downloading') publish({ phase: 'downloading', info, received, total });
      });
      publish({ phase: 'ready', info });
    } catch (err) {
      publish({ phase: 'failed', message: updateErrorText(err), info });
    }
  }

  function autoCheck(): void {
    if (!host.inShell()) return;
    const last = Number(settings.get(KEY_LAST_CHECK) ?? 0);
    if (Number.isFinite(last) && clock.now() - last < CHECK_INTERVAL_MS) return;
    clock.later(() => {
      settings.set(KEY_LAST_CHECK, String(clock.now()));
      void checkForUpdate({ silent: true });
    }, AUTO_CHECK_DELAY_MS);
  }

  function skipVersion(): void {
    const info = 'info' in state ? state.info : null;
    const skipped = info?.version ?? handle?.version;
    if (skipped) settings.set(KEY_SKIPPED, skipped);
    publish({ phase: 'idle' });
  }

  async function restart(): Promise<void> {
    try {
      await host.restart();
    } catch (err) {
      const info = 'info' in state ? state.info : null;
      publish({ phase: 'failed', message: updateErrorText(err), info });
    }
  }

  function settingsOpened(): void {
    if (state.phase === 'current' || state.phase === 'failed') publish({ phase: 'idle' });
  }

  function appVersion(): Promise<string> {
    if (!version) {
      version = host.inShell()
        ? host.version().then(
            (v) => (versionText = typeof v === 'string' ? v : ''),
            () => '',
          )
        : Promise.resolve('');
    }
    return version;
  }

  return {
    getState: () => state,
    subscribe(fn) {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
    checkForUpdate,
    installUpdate,
    autoCheck,
    skipVersion,
    restart,
    settingsOpened,
    appVersion,
    knownVersion: () => versionText,
  };
}
