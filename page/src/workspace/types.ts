// Records exchanged with the host's workspace commands, and the workspace
// store's public shape. The store implementation lives in store.ts.
import type { ImageInfo } from '../common/imageAddress';

export type { ImageInfo };

export interface EntryDto {
  name: string;
  path: string;
  isDir: boolean;
  size: number;
  updatedAt: number;
  children: EntryDto[] | null;
}

export interface DraftDto {
  id: string;
  name: string;
  content: string;
  updatedAt: number;
}

/** One image of the workspace as the opening lists it; its bytes stay on disk. */
export interface ImageIndexEntry extends ImageInfo {
  path: string;
}

/** What `vault_open` answers. */
export interface VaultOpenData {
  drafts: DraftDto[];
  images: ImageIndexEntry[];
  prefs: unknown;
  tree: EntryDto[];
}

export type DraftWriteResult =
  { status: 'ok'; updatedAt: number } | { status: 'conflict'; diskContent: string; diskUpdatedAt: number };

export interface WorkspacePrefs {
  themeId: string;
  densityId: string;
  linkFootnotes: boolean;
  activeId: string | null;
}

export const DEFAULT_PREFS: WorkspacePrefs = {
  themeId: 'classic',
  densityId: 'standard',
  linkFootnotes: false,
  activeId: null,
};

export interface Conflict {
  id: string;
  diskContent: string;
  diskUpdatedAt: number;
}

export type StoreStatus = 'booting' | 'novault' | 'ready' | 'error';

export interface WorkspaceState {
  dir: string | null;
  status: StoreStatus;
  error: string | null;
  /** Counts reported errors, so a repeat of the same message is seen as new. */
  errorSeq: number;
  /** Why the last save of the drafts failed, while that failure stands. */
  saveError: string | null;
  tree: EntryDto[];
  drafts: DraftDto[];
  /** Workspace images by path, in tree order: what is known of each, never its bytes. */
  images: Readonly<Record<string, ImageInfo>>;
  prefs: WorkspacePrefs;
  conflicts: Record<string, Conflict>;
}

export interface WorkspaceStore {
  getState(): WorkspaceState;
  subscribe(listener: () => void): () => void;
  boot(): Promise<void>;
  /** `remember: false` opens the folder for this session only (a file opened from outside). */
  openVault(dir: string, options?: { remember?: boolean }): Promise<void>;
  chooseVault(): Promise<void>;
  setDraftContent(id: string, text: string): void;
  /**
   * An edit of the draft in the editor, at O(1) cost: `read` gives its text
   * and is called when the text is next needed. Subscribers hear of it once
   * typing pauses; edit subscribers after the next frame.
   */
  editDraft(id: string, read: () => string): void;
  /** Called (after the next frame) with the id of each draft edited through `editDraft`. */
  subscribeEdits(listener: (id: string) => void): () => void;
  /** The draft's newest text, edits not yet announced included. */
  liveText(id: string): string | undefined;
  /** `performance.now()` of the last `editDraft` (0 before the first): work that can wait for a pause in typing asks. */
  editedAt(): number;
  flush(): Promise<void>;
  newDraft(name: string, content?: string, parent?: string): Promise<DraftDto | null>;
  newFolder(name: string, parent?: string): Promise<string | null>;
  renameEntry(path: string, name: string): Promise<string | null>;
  moveEntry(path: string, toParent: string): Promise<string | null>;
  removeEntry(path: string): Promise<void>;
  revealEntry(path: string): Promise<void>;
  addImage(name: string, dataUrl: string): Promise<string | null>;
  /** The bytes of one workspace image, read now, as a data URL. */
  readImage(path: string): Promise<string>;
  setPrefs(patch: Partial<WorkspacePrefs>): void;
  takeDisk(id: string): void;
  keepMine(id: string): void;
  /** Stops timers and the watcher subscription. */
  dispose(): void;
}
