// Slots for features built outside the page frame. Each feature registers
// itself here; the frame shows a toolbar button or dialog only when its slot is
// filled, so nothing appears half-wired.
import type { ComponentType } from 'react';

import type { ScrollSync } from '../workspace/scrollSync';
import type { DraftDto, WorkspaceState, WorkspaceStore } from '../workspace/types';

/** What the article actions (copy, long image, publish) work on. */
export interface ArticleContext {
  store: WorkspaceStore;
  state: WorkspaceState;
  /** The open draft, or null when the workspace has none. */
  draft: DraftDto | null;
}

export interface PreviewSlotProps extends ArticleContext {
  scrollSync: ScrollSync;
  /** Changes with the workspace mode and the splitter position (re-measure the width mode). */
  resizeKey: string;
  viewMode: ViewMode;
}

export type ViewMode = 'split' | 'preview';

export interface TypesettingProps extends ArticleContext {
  onClose(): void;
  /** Closes the popover and starts the theme request for the agent (when the agent exists). */
  onAgentTheme?(): void;
}

/** A draft-box article chosen for overwriting, with its digest. */
export interface PublishTarget {
  mediaId: string;
  /** Position of the article inside that draft, from 0. */
  index: number;
  /** The article's current cover. */
  thumbMediaId: string;
  title: string;
  digest: string;
}

export interface PublishDialogProps extends ArticleContext {
  target: PublishTarget | null;
  onClose(): void;
  onOpenDraftBox(): void;
  onOpenSettings(): void;
  /** "改为新建": forget the target, keep the dialog open. */
  onClearTarget(): void;
}

export interface DraftBoxDialogProps {
  onClose(): void;
  onUpdate(target: PublishTarget): void;
  onOpenSettings(): void;
}

export interface ImportDialogProps extends ArticleContext {
  folder: string;
  onClose(): void;
}

export interface AgentPanelProps extends ArticleContext {
  open: boolean;
  onClose(): void;
  /** Bumped for every theme request from the typesetting popover. */
  themeRequest: number;
}

export interface ConnectionResult {
  /** True when drafts can be published with these credentials. */
  canPublish: boolean;
  message: string;
}

/** An abort cancels the request (the settings dialog closed). */
export interface WechatTools {
  testConnection(signal?: AbortSignal): Promise<ConnectionResult>;
  lookupEgressIp(signal?: AbortSignal): Promise<string>;
}

/** A tiny external store: whether an update is available, downloading or ready. */
export interface UpdateSignal {
  subscribe(fn: () => void): () => void;
  available(): boolean;
}

export interface PageFeatures {
  Preview?: ComponentType<PreviewSlotProps>;
  Typesetting?: ComponentType<TypesettingProps>;
  copyArticle?(ctx: ArticleContext): Promise<void>;
  exportImage?(ctx: ArticleContext): Promise<void>;
  ImportDialog?: ComponentType<ImportDialogProps>;
  PublishDialog?: ComponentType<PublishDialogProps>;
  DraftBoxDialog?: ComponentType<DraftBoxDialogProps>;
  AgentPanel?: ComponentType<AgentPanelProps>;
  UpdateDialog?: ComponentType<{ onClose(): void }>;
  update?: UpdateSignal;
  wechat?: WechatTools;
  /** The settings dialog's "关于" section (version, changelog, update controls). */
  AboutSection?: ComponentType<{ onOpenUpdate(): void }>;
  /** Runs once after the page has rendered for the first time. */
  afterFirstRender?(): void;
}

export const features: PageFeatures = {};

/** Called by feature modules before the first render. */
export function registerFeatures(more: PageFeatures): void {
  Object.assign(features, more);
}
