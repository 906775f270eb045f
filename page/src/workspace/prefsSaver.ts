// Workspace preferences are written a moment after the last change, to the
// workspace they were changed in; a switch to another workspace drops them.
import { invoke } from '../platform/bridge';
import type { WorkspaceState } from './types';

export function createPrefsSaver(delayMs: number, current: () => WorkspaceState) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let dir: string | null = null;

  async function write(): Promise<void> {
    const target = dir;
    dir = null;
    const state = current();
    if (!target || target !== state.dir) return;
    try {
      await invoke('prefs_write', { dir: target, prefs: state.prefs });
    } catch {
      // Preferences are a convenience; the next change writes them again.
    }
  }

  return {
    schedule(): void {
      dir = current().dir;
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        void write();
      }, delayMs);
    },
    /** Writes preferences still waiting for their timer. */
    async saveNow(): Promise<void> {
      if (!timer) return;
      clearTimeout(timer);
      timer = null;
      await write();
    },
    cancel(): void {
      if (timer) clearTimeout(timer);
      timer = null;
    },
  };
}
