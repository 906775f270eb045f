// Creating, renaming, moving, deleting and revealing entries, and storing
// images: each goes through the store's one-at-a-time queue, then the tree is
// listed again. Renames carry drafts, images, conflicts, unsaved marks and the
// open draft along to the new paths.
import { invoke } from '../platform/bridge';
import { without } from './diskIntake';
import { isAtOrBelow, lastSegment, remapPaths, stripExt } from './paths';
import type { Conflict, DraftDto, EntryDto, ImageInfo, WorkspaceState } from './types';

/** What the entry operations need of the store. */
export interface EntryContext {
  state(): WorkspaceState;
  set(patch: Partial<WorkspaceState>): void;
  dirty: Set<string>;
  serial<T>(task: () => Promise<T>): Promise<T>;
  loadTree(dir: string): Promise<EntryDto[] | null>;
  flush(): Promise<void>;
  schedulePrefsSave(): void;
}

export function createEntryOps(ctx: EntryContext) {
  const { set, dirty, serial, loadTree, flush, schedulePrefsSave } = ctx;

  function applyRemap(from: string, to: string): void {
    if (from === to) return;
    const drafts = ctx.state().drafts.map((d) => {
      const id = remapPaths(d.id, from, to);
      if (id === d.id) return d;
      return { ...d, id, name: id === to ? stripExt(lastSegment(to)) : d.name };
    });
    const images: Record<string, ImageInfo> = {};
    for (const [key, info] of Object.entries(ctx.state().images)) images[remapPaths(key, from, to)] = info;
    const conflicts: Record<string, Conflict> = {};
    for (const [key, c] of Object.entries(ctx.state().conflicts)) {
      const id = remapPaths(key, from, to);
      conflicts[id] = { ...c, id };
    }
    const moved = [...dirty];
    dirty.clear();
    for (const id of moved) dirty.add(remapPaths(id, from, to));
    const active = ctx.state().prefs.activeId;
    const nextActive = active === null ? null : remapPaths(active, from, to);
    if (nextActive !== active) {
      set({ drafts, images, conflicts, prefs: { ...ctx.state().prefs, activeId: nextActive } });
      schedulePrefsSave();
    } else {
      set({ drafts, images, conflicts });
    }
  }

  function forget(path: string): void {
    for (const id of [...dirty]) if (isAtOrBelow(id, path)) dirty.delete(id);
    set({
      drafts: ctx.state().drafts.filter((d) => !isAtOrBelow(d.id, path)),
      images: without(ctx.state().images, (key) => isAtOrBelow(key, path)),
      conflicts: without(ctx.state().conflicts, (key) => isAtOrBelow(key, path)),
    });
  }

  async function newDraft(name: string, content = '', parent = ''): Promise<DraftDto | null> {
    const dir = ctx.state().dir;
    if (!dir) return null;
    const dto = await serial(async () => {
      const created = await invoke<DraftDto>('draft_create', { dir, parent, name, content });
      if (ctx.state().dir === dir) set({ drafts: [created, ...ctx.state().drafts.filter((d) => d.id !== created.id)] });
      return created;
    });
    await loadTree(dir);
    return dto;
  }

  async function newFolder(name: string, parent = ''): Promise<string | null> {
    const dir = ctx.state().dir;
    if (!dir) return null;
    const path = await serial(() => invoke<string>('dir_create', { dir, parent, name }));
    await loadTree(dir);
    return path;
  }

  async function relocate(command: 'entry_rename' | 'entry_move', path: string, args: Record<string, unknown>) {
    const dir = ctx.state().dir;
    if (!dir) return null;
    await flush();
    const next = await serial(async () => {
      const to = await invoke<string>(command, { dir, path, ...args });
      if (ctx.state().dir === dir) applyRemap(path, to);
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
    const dir = ctx.state().dir;
    if (!dir) return;
    await serial(async () => {
      await invoke('entry_delete', { dir, path });
      if (ctx.state().dir === dir) forget(path);
    });
    await loadTree(dir);
  }

  async function revealEntry(path: string): Promise<void> {
    const dir = ctx.state().dir;
    if (!dir) return;
    await invoke('entry_reveal', { dir, path });
  }

  async function addImage(name: string, dataUrl: string): Promise<string | null> {
    const dir = ctx.state().dir;
    if (!dir) return null;
    const path = await serial(async () => {
      const stored = await invoke<string>('image_write', { dir, name, dataUrl });
      // Known at once; the tree listed next brings its real size and time.
      const info = { size: Math.floor(((dataUrl.length - dataUrl.indexOf(',') - 1) * 3) / 4), updatedAt: Date.now() };
      if (ctx.state().dir === dir) set({ images: { ...ctx.state().images, [stored]: info } });
      return stored;
    });
    await loadTree(dir);
    return path;
  }

  return { newDraft, newFolder, renameEntry, moveEntry, removeEntry, revealEntry, addImage };
}
