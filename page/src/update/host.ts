// The updater, process and app-info services of the shell, as the store needs them.
import * as appConfig from '../platform/appConfig';
import { inShell, invoke, listen } from '../platform/bridge';
import { createUpdateStore, type DownloadEvent, type UpdateHandle, type UpdaterHost } from './store';

let channels = 0;

export const shellUpdater: UpdaterHost = {
  inShell,
  check: () => invoke<UpdateHandle | null>('plugin:updater|check'),
  async downloadAndInstall(handle, onEvent) {
    const channel = `update-${Date.now()}-${++channels}`;
    const unlisten = await listen<DownloadEvent & { channel?: string }>('updater:progress', ({ payload }) => {
      if (payload && payload.channel === channel) onEvent(payload);
    });
    try {
      await invoke('plugin:updater|download_and_install', { rid: handle.rid, channel });
    } finally {
      unlisten();
    }
  },
  async restart() {
    // Let the workspace store's page-unload handler write unsaved drafts first;
    // its writes reach the host before the restart request.
    window.dispatchEvent(new Event('pagehide'));
    await new Promise((resolve) => setTimeout(resolve, 300));
    await invoke('plugin:process|restart');
  },
  version: () => invoke<string>('plugin:app|version'),
};

/** The page-wide update store. */
export const updates = createUpdateStore(shellUpdater, { get: appConfig.get, set: appConfig.set });
