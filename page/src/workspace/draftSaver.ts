// Drafts are written a moment after the last edit (or on flush), one at a
// time, each against the modification time the page last saw: a draft that
// changed on disk meanwhile becomes a conflict instead of being overwritten.
import { errorText, invoke } from '../platform/bridge';
import type { DraftDto, DraftWriteResult, WorkspaceState } from './types';

/** What the saver needs of the store. */
export interface DraftSaverHost {
  /** The state with the newest edit taken in. */
  current(): WorkspaceState;
  /** Bumped when another workspace opens; a save begun for an older one stops. */
  epoch(): number;
  findDraft(id: string): DraftDto | undefined;
  replaceDraft(id: string, next: DraftDto): void;
  recordConflict(id: string, diskContent: string, diskUpdatedAt: number): void;
  report(err: unknown): void;
  set(patch: Partial<WorkspaceState>): void;
  /** Runs `task` after the store's other file work. */
  serial<T>(task: () => Promise<T>): Promise<T>;
}

export function createDraftSaver(delayMs: number, host: DraftSaverHost) {
  const dirty = new Set<string>();
  let lastEditAt = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;

  // One timer for a burst of edits: when it fires early it waits out the rest.
  function check(): void {
    const wait = lastEditAt + delayMs - Date.now();
    if (wait > 0) {
      timer = setTimeout(check, wait);
      return;
    }
    timer = null;
    void flush();
  }

  function cancel(): void {
    if (timer) clearTimeout(timer);
    timer = null;
  }

  async function write(): Promise<void> {
    const dir = host.current().dir;
    const epoch = host.epoch();
    if (!dir) return;
    let failure: string | null = null;
    for (const id of [...dirty]) {
      if (host.epoch() !== epoch) return;
      const draft = host.findDraft(id);
      if (!draft) {
        dirty.delete(id);
        continue;
      }
      const sent = draft.content;
      try {
        const res = await invoke<DraftWriteResult>('draft_write', {
          dir,
          id,
          content: sent,
          baseUpdatedAt: draft.updatedAt,
        });
        if (host.epoch() !== epoch) return;
        if (res.status === 'ok') {
          const now = host.findDraft(id);
          if (!now) continue;
          // Text typed while the save was under way stays dirty for the next one.
          if (now.content === sent) dirty.delete(id);
          host.replaceDraft(id, { ...now, updatedAt: res.updatedAt });
        } else {
          host.recordConflict(id, res.diskContent, res.diskUpdatedAt);
        }
      } catch (err) {
        if (host.epoch() === epoch) {
          failure = errorText(err);
          host.report(err);
        }
      }
    }
    if (host.epoch() !== epoch) return;
    // The indicator stands until a save of every unsaved draft goes through.
    if (failure !== null) host.set({ saveError: failure });
    else if (host.current().saveError !== null) host.set({ saveError: null });
  }

  /** Writes every unsaved draft now. */
  function flush(): Promise<void> {
    if (!host.current().dir) return Promise.resolve();
    cancel();
    return host.serial(write);
  }

  return {
    /** The draft has text the disk has not: written after the pause. */
    edited(id: string): void {
      dirty.add(id);
      lastEditAt = Date.now();
      timer ??= setTimeout(check, delayMs);
    },
    /** The page's text is what the disk holds (adopted from disk, or equal to it). */
    clean(id: string): void {
      dirty.delete(id);
    },
    isDirty: (id: string) => dirty.has(id),
    hasUnsaved: () => dirty.size > 0,
    /** The unsaved drafts' ids, for file operations and disk intake that move or drop them. */
    dirty,
    /** When the last edit was marked (Date.now()). */
    lastEditAt: () => lastEditAt,
    flush,
    /** Forgets every unsaved mark and the timer (another workspace opened). */
    reset(): void {
      cancel();
      dirty.clear();
    },
    cancel,
  };
}
