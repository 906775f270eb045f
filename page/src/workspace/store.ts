// The page's model of the open workspace and the only page code that calls
// the workspace commands. State is an immutable snapshot replaced on every
// change, so `useSyncExternalStore` re-renders whoever reads it.
import { useSyncExternalStore } from 'react';

import { errorText, invoke } from '../platform/bridge';
import { SAMPLE_ARTICLE, SAMPLE_DRAFT_NAME, isOldSample } from './sampleArticle';
import {
  DEFAULT_PREFS,
  type Conflict,
  type DraftDto,
  type DraftWriteResult,
  type EntryDto,
  type VaultOpenData,
  type WorkspacePrefs,
  type WorkspaceState,
  type WorkspaceStore,
} from './types';
import { createWatchLink, goneMessage } from './watch';
import { applyDiskBatch, without, type IntakeContext } from './diskIntake';
import { createEntryOps } from './entryOps';
import { createPrefsSaver } from './prefsSaver';
import { indexFromEntries, indexFromTree, sameIndex } from './imageIndex';
import { benchMarkNow } from '../platform/benchMarks';

export const AUTOSAVE_MS = 600;
export const PREFS_SAVE_MS = 300;
export const WATCH_BATCH_MS = 200;

export interface WorkspaceStoreApi extends WorkspaceStore {
  /** Folds a batch of watcher notices back into the store. */
  applyDiskChanges(changed: string[]): Promise<void>;
  /** Replaces the tree from disk; failures only set `error`. */
  reloadTree(): Promise<void>;
  /** Writes preferences still waiting for their timer. */
  savePrefsNow(): Promise<void>;
  /** Whether the draft has edits not yet saved. */
  isDirty(id: string): boolean;
}

export interface WorkspaceStoreOptions {
  /** Boot (recall the last workspace) right away; default true. */
  autoBoot?: boolean;
}

function initialState(): WorkspaceState {
  return {
    dir: null,
    status: 'booting',
    error: null,
    errorSeq: 0,
    saveError: null,
    tree: [],
    drafts: [],
    images: {},
    prefs: { ...DEFAULT_PREFS },
    conflicts: {},
  };
}

/** Defaults overlaid with the stored value, ignoring members of the wrong type. */
export function mergePrefs(stored: unknown): WorkspacePrefs {
  const prefs: WorkspacePrefs = { ...DEFAULT_PREFS };
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return prefs;
  const s = stored as Record<string, unknown>;
  const out: Record<string, unknown> = { ...s, ...prefs };
  if (typeof s.themeId === 'string') out.themeId = s.themeId;
  if (typeof s.densityId === 'string') out.densityId = s.densityId;
  if (typeof s.linkFootnotes === 'boolean') out.linkFootnotes = s.linkFootnotes;
  if (typeof s.activeId === 'string' || s.activeId === null) out.activeId = s.activeId;
  return out as unknown as WorkspacePrefs;
}

export function createWorkspaceStore(options: WorkspaceStoreOptions = {}): WorkspaceStoreApi {
  let state = initialState();
  const listeners = new Set<() => void>();
  const dirty = new Set<string>();

  let autosaveTimer: ReturnType<typeof setTimeout> | null = null;
  let openToken = 0;
  let treeToken = 0;
  // Bumped whenever another workspace becomes the open one; work begun for an
  // older one drops its results.
  let epoch = 0;
  let bootPromise: Promise<void> | null = null;
  let disposed = false;

  // Saves, file operations and disk-change intake run one at a time, so a save
  // never lands on a path that a rename or delete has just moved away, and the
  // watcher never compares times against a save still in flight.
  let queue: Promise<unknown> = Promise.resolve();
  function serial<T>(task: () => Promise<T>): Promise<T> {
    const run = queue.then(task);
    queue = run.catch(() => undefined);
    return run;
  }

  function set(patch: Partial<WorkspaceState>): void {
    state = { ...state, ...patch };
    for (const listener of [...listeners]) listener();
  }

  function findDraft(id: string): DraftDto | undefined {
    return state.drafts.find((d) => d.id === id);
  }

  function replaceDraft(id: string, next: DraftDto): void {
    set({ drafts: state.drafts.map((d) => (d.id === id ? next : d)) });
  }

  function dropConflict(id: string): void {
    if (id in state.conflicts) set({ conflicts: without(state.conflicts, (key) => key === id) });
  }

  // A disk text equal to the page's text is no conflict: adopt the disk time.
  function recordConflict(id: string, diskContent: string, diskUpdatedAt: number): void {
    const draft = findDraft(id);
    if (!draft) return;
    if (draft.content === diskContent) {
      dirty.delete(id);
      replaceDraft(id, { ...draft, updatedAt: diskUpdatedAt });
      dropConflict(id);
      return;
    }
    const conflict: Conflict = { id, diskContent, diskUpdatedAt };
    set({ conflicts: { ...state.conflicts, [id]: conflict } });
  }

  /** Every report counts, even one with the same message as before. */
  function report(err: unknown, extra: Partial<WorkspaceState> = {}): void {
    set({ ...extra, error: errorText(err), errorSeq: state.errorSeq + 1 });
  }

  function restartAutosave(): void {
    if (autosaveTimer) clearTimeout(autosaveTimer);
    autosaveTimer = setTimeout(() => {
      autosaveTimer = null;
      void flush();
    }, AUTOSAVE_MS);
  }

  function clearAutosave(): void {
    if (autosaveTimer) clearTimeout(autosaveTimer);
    autosaveTimer = null;
  }

  // ---- tree ----------------------------------------------------------------

  /**
   * Lists the tree; the newest request wins the state, and the image index
   * follows it (a new version is a new address). Null on failure.
   */
  async function loadTree(dir: string): Promise<EntryDto[] | null> {
    const token = ++treeToken;
    try {
      const tree = await invoke<EntryDto[]>('vault_tree', { dir });
      if (token === treeToken && state.dir === dir) {
        const images = indexFromTree(tree);
        set(sameIndex(images, state.images) ? { tree } : { tree, images });
      }
      return tree;
    } catch (err) {
      if (state.dir === dir) report(err);
      return null;
    }
  }

  async function reloadTree(): Promise<void> {
    if (state.dir) await loadTree(state.dir);
  }

  // ---- opening ---------------------------------------------------------------

  async function openVault(dir: string): Promise<void> {
    const token = ++openToken;
    // Unsaved text of the workspace being left is written there first.
    if (state.dir && dirty.size > 0) await flush();
    if (token !== openToken) return;
    set({ status: 'booting' });
    try {
      // The host reads the folder off its main thread; images are listed, not read.
      const data = await invoke<VaultOpenData>('vault_open', { dir });
      benchMarkNow('vault-loaded');
      let drafts = [...data.drafts];
      let tree = data.tree;
      if (drafts.length === 0) {
        const created = await invoke<DraftDto>('draft_create', {
          dir,
          parent: '',
          name: SAMPLE_DRAFT_NAME,
          content: SAMPLE_ARTICLE,
        });
        drafts = [created];
        tree = await invoke<EntryDto[]>('vault_tree', { dir });
      } else {
        for (let i = 0; i < drafts.length; i++) {
          const draft = drafts[i];
          if (!isOldSample(draft.name, draft.content)) continue;
          try {
            const res = await invoke<DraftWriteResult>('draft_write', {
              dir,
              id: draft.id,
              content: SAMPLE_ARTICLE,
              baseUpdatedAt: draft.updatedAt,
            });
            if (res.status === 'ok') drafts[i] = { ...draft, content: SAMPLE_ARTICLE, updatedAt: res.updatedAt };
          } catch {
            // The old sample simply stays as it is.
          }
        }
      }
      if (token !== openToken || disposed) return;
      await savePrefsNow();
      clearAutosave();
      dirty.clear();
      epoch++;
      set({
        dir,
        status: 'ready',
        error: null,
        saveError: null,
        tree,
        drafts,
        images: indexFromEntries(data.images),
        prefs: mergePrefs(data.prefs),
        conflicts: {},
      });
      startWatching(dir);
      // Remembered once shown; the window need not wait for it.
      invoke('vault_remember', { dir }).catch((err) => {
        if (state.dir === dir) report(err);
      });
    } catch (err) {
      if (token !== openToken) return;
      report(err, { status: 'error' });
    }
  }

  function boot(): Promise<void> {
    if (!bootPromise) {
      bootPromise = (async () => {
        let dir: unknown;
        try {
          dir = await invoke<string | null>('vault_recall', {});
        } catch {
          dir = null;
        }
        // A folder chosen meanwhile wins over the remembered one.
        if (openToken !== 0) return;
        if (typeof dir === 'string' && dir !== '') await openVault(dir);
        else set({ status: 'novault' });
      })();
    }
    return bootPromise;
  }

  async function chooseVault(): Promise<void> {
    const picked = await invoke<string | string[] | null>('plugin:dialog|open', {
      title: '选择工作区文件夹',
      directory: true,
      multiple: false,
    });
    const dir = Array.isArray(picked) ? picked[0] : picked;
    if (typeof dir === 'string' && dir !== '') await openVault(dir);
  }

  // ---- drafts ------------------------------------------------------------------

  function setDraftContent(id: string, text: string): void {
    if (!state.dir) return;
    const draft = findDraft(id);
    if (!draft || draft.content === text) return;
    replaceDraft(id, { ...draft, content: text });
    dirty.add(id);
    restartAutosave();
  }

  async function doFlush(): Promise<void> {
    const dir = state.dir;
    const myEpoch = epoch;
    if (!dir) return;
    let failure: string | null = null;
    for (const id of [...dirty]) {
      if (epoch !== myEpoch) return;
      const draft = findDraft(id);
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
        if (epoch !== myEpoch) return;
        if (res.status === 'ok') {
          const now = findDraft(id);
          if (!now) continue;
          // Text typed while the save was under way stays dirty for the next one.
          if (now.content === sent) dirty.delete(id);
          replaceDraft(id, { ...now, updatedAt: res.updatedAt });
        } else {
          recordConflict(id, res.diskContent, res.diskUpdatedAt);
        }
      } catch (err) {
        if (epoch === myEpoch) {
          failure = errorText(err);
          report(err);
        }
      }
    }
    if (epoch !== myEpoch) return;
    // The indicator stands until a save of every unsaved draft goes through.
    if (failure !== null) set({ saveError: failure });
    else if (state.saveError !== null) set({ saveError: null });
  }

  function flush(): Promise<void> {
    if (!state.dir) return Promise.resolve();
    clearAutosave();
    return serial(doFlush);
  }

  function takeDisk(id: string): void {
    const conflict = state.conflicts[id];
    if (!conflict) return;
    dirty.delete(id);
    const draft = findDraft(id);
    if (draft) replaceDraft(id, { ...draft, content: conflict.diskContent, updatedAt: conflict.diskUpdatedAt });
    dropConflict(id);
  }

  function keepMine(id: string): void {
    const conflict = state.conflicts[id];
    if (!conflict) return;
    const draft = findDraft(id);
    if (draft) {
      replaceDraft(id, { ...draft, updatedAt: conflict.diskUpdatedAt });
      dirty.add(id);
      restartAutosave();
    }
    dropConflict(id);
  }

  function readImage(path: string): Promise<string> {
    const dir = state.dir;
    if (!dir) return Promise.reject('没有打开的工作区');
    return invoke<string>('image_read', { dir, path });
  }

  const { newDraft, newFolder, renameEntry, moveEntry, removeEntry, revealEntry, addImage } = createEntryOps({
    state: () => state,
    set,
    dirty,
    serial,
    loadTree,
    flush,
    schedulePrefsSave,
  });

  // ---- preferences -----------------------------------------------------------------

  const prefsSaver = createPrefsSaver(PREFS_SAVE_MS, () => state);

  function schedulePrefsSave(): void {
    prefsSaver.schedule();
  }

  function setPrefs(patch: Partial<WorkspacePrefs>): void {
    if (!state.dir) return;
    set({ prefs: { ...state.prefs, ...patch } });
    schedulePrefsSave();
  }

  function savePrefsNow(): Promise<void> {
    return prefsSaver.saveNow();
  }

  // ---- watcher intake ------------------------------------------------------------------

  const watching = createWatchLink(WATCH_BATCH_MS, {
    batch: (paths) => void applyDiskChanges(paths),
    // The host reports nothing more for this folder; say so and keep the open text visible.
    gone: (goneDir) => report(goneMessage(goneDir)),
    failed: (err) => report(err),
  });
  const stopWatching = () => watching.stop();
  const startWatching = (dir: string) => watching.start(dir);

  const intake: IntakeContext = {
    state: () => state,
    set,
    epoch: () => epoch,
    dirty,
    loadTree,
    findDraft,
    replaceDraft,
    recordConflict,
  };

  function applyDiskChanges(changed: string[]): Promise<void> {
    if (!state.dir) return Promise.resolve();
    return serial(() => applyDiskBatch(intake, changed));
  }

  function dispose(): void {
    disposed = true;
    clearAutosave();
    prefsSaver.cancel();
    stopWatching();
  }

  const store: WorkspaceStoreApi = {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    boot,
    openVault,
    chooseVault,
    setDraftContent,
    flush,
    newDraft,
    newFolder,
    renameEntry,
    moveEntry,
    removeEntry,
    revealEntry,
    addImage,
    readImage,
    setPrefs,
    takeDisk,
    keepMine,
    dispose,
    applyDiskChanges,
    reloadTree,
    savePrefsNow,
    isDirty: (id) => dirty.has(id),
  };
  if (options.autoBoot !== false) void boot();
  return store;
}

/** The store's current snapshot; re-renders on every change. */
export function useWorkspace(store: WorkspaceStore): WorkspaceState {
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}

/**
 * Saves unsaved drafts and pending preferences when the page goes away.
 * Returns a function that removes the listeners.
 */
export function installUnloadFlush(
  store: Pick<WorkspaceStoreApi, 'flush'> & Partial<Pick<WorkspaceStoreApi, 'savePrefsNow'>>,
  target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window,
): () => void {
  const handler = () => {
    void store.flush();
    void store.savePrefsNow?.();
  };
  target.addEventListener('pagehide', handler);
  target.addEventListener('beforeunload', handler);
  return () => {
    target.removeEventListener('pagehide', handler);
    target.removeEventListener('beforeunload', handler);
  };
}
