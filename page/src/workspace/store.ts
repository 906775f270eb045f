// The page's model of the open workspace and the only page code that calls
// the workspace commands. State is an immutable snapshot replaced on every
// change, so `useSyncExternalStore` re-renders whoever reads it.
//
// Typing is kept off that path: an edit in the editor costs the store O(1)
// (it keeps a way to read the text, not the text), the text is taken when
// anyone reads the state, and subscribers hear of it once typing has paused.
// The preview follows every edit through `subscribeEdits` instead.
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
import { createDraftSaver } from './draftSaver';
import { createPrefsSaver } from './prefsSaver';
import { indexFromEntries, indexFromTree, sameIndex } from './imageIndex';
import { benchMarkNow } from '../platform/benchMarks';
import { afterNextFrame } from '../platform/frames';
import { mergePrefs } from './prefs';

export const AUTOSAVE_MS = 600;
export const PREFS_SAVE_MS = 300;
export const WATCH_BATCH_MS = 200;
/** Subscribers hear of typed text this long after the last edit. */
export const EDIT_SETTLE_MS = 300;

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

export { mergePrefs };

export function createWorkspaceStore(options: WorkspaceStoreOptions = {}): WorkspaceStoreApi {
  let state = initialState();
  const listeners = new Set<() => void>();

  // The editor's newest edit, read when the state is next read.
  let pending: { id: string; read: () => string } | null = null;
  // The state changed without subscribers hearing of it (an edit was taken in).
  let unannounced = false;
  let editedAt = 0;
  let settleTimer: ReturnType<typeof setTimeout> | null = null;
  const editListeners = new Set<(id: string) => void>();
  let editedIds = new Set<string>();
  let cancelEditNotice: (() => void) | null = null;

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

  /** Takes the pending edit's text into the state, without telling anyone. */
  function settle(): void {
    if (!pending) return;
    const { id, read } = pending;
    pending = null;
    const draft = state.drafts.find((d) => d.id === id);
    if (!draft) return;
    const text = read();
    if (draft.content === text) return;
    state = { ...state, drafts: state.drafts.map((d) => (d.id === id ? { ...draft, content: text } : d)) };
    unannounced = true;
  }

  function current(): WorkspaceState {
    settle();
    return state;
  }

  function emit(): void {
    unannounced = false;
    for (const listener of [...listeners]) listener();
  }

  function set(patch: Partial<WorkspaceState>): void {
    settle();
    state = { ...state, ...patch };
    emit();
  }

  function findDraft(id: string): DraftDto | undefined {
    return current().drafts.find((d) => d.id === id);
  }

  function replaceDraft(id: string, next: DraftDto): void {
    set({ drafts: current().drafts.map((d) => (d.id === id ? next : d)) });
  }

  function dropConflict(id: string): void {
    if (id in state.conflicts) set({ conflicts: without(state.conflicts, (key) => key === id) });
  }

  // A disk text equal to the page's text is no conflict: adopt the disk time.
  function recordConflict(id: string, diskContent: string, diskUpdatedAt: number): void {
    const draft = findDraft(id);
    if (!draft) return;
    if (draft.content === diskContent) {
      saver.clean(id);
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

  function checkSettled(): void {
    const wait = saver.lastEditAt() + EDIT_SETTLE_MS - Date.now();
    if (wait > 0) {
      settleTimer = setTimeout(checkSettled, wait);
      return;
    }
    settleTimer = null;
    settle();
    if (unannounced) emit();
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

  async function openVault(dir: string, { remember = true }: { remember?: boolean } = {}): Promise<void> {
    const token = ++openToken;
    settle();
    // Unsaved text of the workspace being left is written there first.
    if (state.dir && saver.hasUnsaved()) await flush();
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
      saver.reset();
      pending = null;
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
      if (remember)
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
        // A file opened from outside (the command line, a file manager) opens
        // in its folder for this session, leaving the remembered one as it is.
        let launched: unknown;
        try {
          launched = await invoke<{ dir: string } | null>('launch_target', {});
        } catch {
          launched = null;
        }
        const launchDir = (launched as { dir?: unknown } | null)?.dir;
        if (typeof launchDir === 'string' && launchDir !== '') {
          if (openToken === 0) await openVault(launchDir, { remember: false });
          return;
        }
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
    saver.edited(id);
  }

  function editDraft(id: string, read: () => string): void {
    if (!state.dir) return;
    if (pending && pending.id !== id) settle();
    pending = { id, read };
    editedAt = performance.now();
    // Marked at once: a disk change meanwhile must see the unsaved edit.
    saver.edited(id);
    settleTimer ??= setTimeout(checkSettled, EDIT_SETTLE_MS);
    editedIds.add(id);
    cancelEditNotice ??= afterNextFrame(() => {
      cancelEditNotice = null;
      const ids = editedIds;
      editedIds = new Set();
      for (const listener of [...editListeners]) for (const edited of ids) listener(edited);
    });
  }

  const saver = createDraftSaver(AUTOSAVE_MS, {
    current,
    epoch: () => epoch,
    findDraft,
    replaceDraft,
    recordConflict,
    report: (err) => report(err),
    set,
    serial,
  });

  function flush(): Promise<void> {
    settle();
    return saver.flush();
  }

  function takeDisk(id: string): void {
    const conflict = state.conflicts[id];
    if (!conflict) return;
    saver.clean(id);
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
      saver.edited(id);
    }
    dropConflict(id);
  }

  function readImage(path: string): Promise<string> {
    const dir = state.dir;
    if (!dir) return Promise.reject('没有打开的工作区');
    return invoke<string>('image_read', { dir, path });
  }

  const { newDraft, newFolder, renameEntry, moveEntry, removeEntry, revealEntry, addImage } = createEntryOps({
    state: current,
    set,
    dirty: saver.dirty,
    serial,
    loadTree,
    flush,
    schedulePrefsSave,
  });

  // ---- preferences -----------------------------------------------------------------

  const prefsSaver = createPrefsSaver(PREFS_SAVE_MS, current);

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
    state: current,
    set,
    epoch: () => epoch,
    dirty: saver.dirty,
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
    saver.cancel();
    if (settleTimer) clearTimeout(settleTimer);
    settleTimer = null;
    cancelEditNotice?.();
    cancelEditNotice = null;
    prefsSaver.cancel();
    stopWatching();
  }

  const store: WorkspaceStoreApi = {
    getState: current,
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
    editDraft,
    subscribeEdits(listener) {
      editListeners.add(listener);
      return () => {
        editListeners.delete(listener);
      };
    },
    liveText: (id) => findDraft(id)?.content,
    editedAt: () => editedAt,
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
    isDirty: (id) => {
      settle();
      return saver.isDirty(id);
    },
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
