// The page's model of the open workspace and the only page code that calls
// the workspace commands. State is an immutable snapshot replaced on every
// change, so `useSyncExternalStore` re-renders whoever reads it.
import { useSyncExternalStore } from 'react';

import { errorText, invoke } from '../platform/bridge';
import { isAtOrBelow, lastSegment, remapPaths, stripExt } from './paths';
import { SAMPLE_ARTICLE, SAMPLE_DRAFT_NAME, isOldSample } from './sampleArticle';
import {
  DEFAULT_PREFS,
  type Conflict,
  type DraftDto,
  type DraftWriteResult,
  type EntryDto,
  type VaultData,
  type WorkspacePrefs,
  type WorkspaceState,
  type WorkspaceStore,
} from './types';
import { goneMessage, watchVault } from './watch';
import { applyDiskBatch, without, type IntakeContext } from './diskIntake';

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
  let prefsTimer: ReturnType<typeof setTimeout> | null = null;
  let prefsDir: string | null = null;
  let watchTimer: ReturnType<typeof setTimeout> | null = null;
  const pending = new Set<string>();
  let unwatch: (() => void) | null = null;
  let watchToken = 0;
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

  /** Lists the tree; the newest request wins the state. Null on failure. */
  async function loadTree(dir: string): Promise<EntryDto[] | null> {
    const token = ++treeToken;
    try {
      const tree = await invoke<EntryDto[]>('vault_tree', { dir });
      if (token === treeToken && state.dir === dir) set({ tree });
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
      const data = await invoke<VaultData>('vault_load', { dir });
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
      await invoke('vault_remember', { dir });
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
        images: { ...data.images },
        prefs: mergePrefs(data.prefs),
        conflicts: {},
      });
      startWatching(dir);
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

  // ---- entries -------------------------------------------------------------------

  function applyRemap(from: string, to: string): void {
    if (from === to) return;
    const drafts = state.drafts.map((d) => {
      const id = remapPaths(d.id, from, to);
      if (id === d.id) return d;
      return { ...d, id, name: id === to ? stripExt(lastSegment(to)) : d.name };
    });
    const images: Record<string, string> = {};
    for (const [key, url] of Object.entries(state.images)) images[remapPaths(key, from, to)] = url;
    const conflicts: Record<string, Conflict> = {};
    for (const [key, c] of Object.entries(state.conflicts)) {
      const id = remapPaths(key, from, to);
      conflicts[id] = { ...c, id };
    }
    const moved = [...dirty];
    dirty.clear();
    for (const id of moved) dirty.add(remapPaths(id, from, to));
    const active = state.prefs.activeId;
    const nextActive = active === null ? null : remapPaths(active, from, to);
    if (nextActive !== active) {
      set({ drafts, images, conflicts, prefs: { ...state.prefs, activeId: nextActive } });
      schedulePrefsSave();
    } else {
      set({ drafts, images, conflicts });
    }
  }

  function forget(path: string): void {
    for (const id of [...dirty]) if (isAtOrBelow(id, path)) dirty.delete(id);
    set({
      drafts: state.drafts.filter((d) => !isAtOrBelow(d.id, path)),
      images: without(state.images, (key) => isAtOrBelow(key, path)),
      conflicts: without(state.conflicts, (key) => isAtOrBelow(key, path)),
    });
  }

  async function newDraft(name: string, content = '', parent = ''): Promise<DraftDto | null> {
    const dir = state.dir;
    if (!dir) return null;
    const dto = await serial(async () => {
      const created = await invoke<DraftDto>('draft_create', { dir, parent, name, content });
      if (state.dir === dir) set({ drafts: [created, ...state.drafts.filter((d) => d.id !== created.id)] });
      return created;
    });
    await loadTree(dir);
    return dto;
  }

  async function newFolder(name: string, parent = ''): Promise<string | null> {
    const dir = state.dir;
    if (!dir) return null;
    const path = await serial(() => invoke<string>('dir_create', { dir, parent, name }));
    await loadTree(dir);
    return path;
  }

  async function relocate(command: 'entry_rename' | 'entry_move', path: string, args: Record<string, unknown>) {
    const dir = state.dir;
    if (!dir) return null;
    await flush();
    const next = await serial(async () => {
      const to = await invoke<string>(command, { dir, path, ...args });
      if (state.dir === dir) applyRemap(path, to);
      return to;
    });
    await loadTree(dir);
    return next;
  }

  function renameEntry(path: string, name: string): Promise<string | null> {
    return relocate('entry_rename', path, { name });
  }

  function moveEntry(path: string, toParent: string): Promise<string | null> {
    return relocate('entry_move', path, { toParent });
  }

  async function removeEntry(path: string): Promise<void> {
    const dir = state.dir;
    if (!dir) return;
    await serial(async () => {
      await invoke('entry_delete', { dir, path });
      if (state.dir === dir) forget(path);
    });
    await loadTree(dir);
  }

  async function revealEntry(path: string): Promise<void> {
    const dir = state.dir;
    if (!dir) return;
    await invoke('entry_reveal', { dir, path });
  }

  async function addImage(name: string, dataUrl: string): Promise<string | null> {
    const dir = state.dir;
    if (!dir) return null;
    const path = await serial(async () => {
      const stored = await invoke<string>('image_write', { dir, name, dataUrl });
      if (state.dir === dir) set({ images: { ...state.images, [stored]: dataUrl } });
      return stored;
    });
    await loadTree(dir);
    return path;
  }

  // ---- preferences -----------------------------------------------------------------

  function schedulePrefsSave(): void {
    prefsDir = state.dir;
    if (prefsTimer) clearTimeout(prefsTimer);
    prefsTimer = setTimeout(() => {
      prefsTimer = null;
      void writePrefs();
    }, PREFS_SAVE_MS);
  }

  async function writePrefs(): Promise<void> {
    const dir = prefsDir;
    prefsDir = null;
    if (!dir || dir !== state.dir) return;
    try {
      await invoke('prefs_write', { dir, prefs: state.prefs });
    } catch {
      // Preferences are a convenience; the next change writes them again.
    }
  }

  function setPrefs(patch: Partial<WorkspacePrefs>): void {
    if (!state.dir) return;
    set({ prefs: { ...state.prefs, ...patch } });
    schedulePrefsSave();
  }

  async function savePrefsNow(): Promise<void> {
    if (!prefsTimer) return;
    clearTimeout(prefsTimer);
    prefsTimer = null;
    await writePrefs();
  }

  // ---- watcher intake ------------------------------------------------------------------

  function stopWatching(): void {
    watchToken++;
    unwatch?.();
    unwatch = null;
    if (watchTimer) clearTimeout(watchTimer);
    watchTimer = null;
    pending.clear();
  }

  function startWatching(dir: string): void {
    stopWatching();
    const token = watchToken;
    watchVault(
      dir,
      (paths) => {
        if (token !== watchToken) return;
        for (const p of paths) pending.add(p);
        if (watchTimer) clearTimeout(watchTimer);
        watchTimer = setTimeout(() => {
          watchTimer = null;
          const batch = [...pending];
          pending.clear();
          void applyDiskChanges(batch);
        }, WATCH_BATCH_MS);
      },
      (goneDir) => {
        if (token !== watchToken) return;
        // The host reports nothing more for this folder; say so and keep the open text visible.
        stopWatching();
        set({ error: goneMessage(goneDir) });
      },
    ).then(
      (stop) => {
        if (token === watchToken) unwatch = stop;
        else stop();
      },
      (err) => {
        if (token === watchToken) report(err);
      },
    );
  }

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
    if (prefsTimer) clearTimeout(prefsTimer);
    prefsTimer = null;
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
