// Folds a batch of watcher notices back into the workspace state: drafts that
// went away are dropped, changed ones are read again, and a draft with unsaved
// edits gets a conflict instead of losing them. Images are never read here:
// the index follows the tree (see loadTree).
import { invoke } from '../platform/bridge';
import { flattenFiles, isDraftPath } from './paths';
import type { DraftDto, EntryDto, WorkspaceState } from './types';

/** Modification times this close count as the same save. */
const SAME_TIME_MS = 1;

/** What the intake needs of the store. */
export interface IntakeContext {
  state(): WorkspaceState;
  set(patch: Partial<WorkspaceState>): void;
  /** Changes whenever another workspace becomes the open one. */
  epoch(): number;
  dirty: Set<string>;
  loadTree(dir: string): Promise<EntryDto[] | null>;
  findDraft(id: string): DraftDto | undefined;
  replaceDraft(id: string, next: DraftDto): void;
  recordConflict(id: string, diskContent: string, diskUpdatedAt: number): void;
}

export function without<T>(record: Record<string, T>, drop: (key: string) => boolean): Record<string, T> {
  const out: Record<string, T> = {};
  for (const [key, value] of Object.entries(record)) if (!drop(key)) out[key] = value;
  return out;
}

export async function applyDiskBatch(ctx: IntakeContext, changed: string[]): Promise<void> {
  const { dirty, set, findDraft, replaceDraft, recordConflict } = ctx;
  const dir = ctx.state().dir;
  const myEpoch = ctx.epoch();
  if (!dir) return;
  const tree = await ctx.loadTree(dir);
  if (!tree || ctx.epoch() !== myEpoch) return;
  const files = new Map(flattenFiles(tree).map((e) => [e.path, e] as const));
  const touched = new Set(changed);

  const gone = ctx
    .state()
    .drafts.filter((d) => !files.has(d.id))
    .map((d) => d.id);
  if (gone.length > 0) {
    const goneSet = new Set(gone);
    for (const id of gone) dirty.delete(id);
    set({
      drafts: ctx.state().drafts.filter((d) => !goneSet.has(d.id)),
      conflicts: without(ctx.state().conflicts, (key) => goneSet.has(key)),
    });
  }

  for (const entry of files.values()) {
    if (!isDraftPath(entry.path)) continue;
    const known = findDraft(entry.path);
    if (known && (!touched.has(entry.path) || Math.abs(entry.updatedAt - known.updatedAt) <= SAME_TIME_MS)) continue;
    let read: DraftDto;
    try {
      read = await invoke<DraftDto>('draft_read', { dir, id: entry.path });
    } catch {
      continue;
    }
    if (ctx.epoch() !== myEpoch) return;
    const current = findDraft(entry.path);
    if (!current) {
      if (!known) set({ drafts: [read, ...ctx.state().drafts] });
    } else if (known) {
      if (dirty.has(entry.path)) recordConflict(entry.path, read.content, read.updatedAt);
      else replaceDraft(entry.path, read);
    }
  }

  // The image index followed the tree that loadTree just listed.
}
