import {
  CaretDown,
  CaretRight,
  File,
  FileText,
  Folder,
  FolderOpen,
  Image as ImageIcon,
  PencilSimple,
  Trash,
} from '@phosphor-icons/react';
import { useEffect, useState, type DragEvent, type KeyboardEvent, type MouseEvent } from 'react';

import { workspaceImageAddress, type ImageInfo } from '../../common/imageAddress';
import { charCount, countLabel, formatSize, relativeTime } from '../format';
import { isDraftPath, isImagePath, stripExt } from '../paths';
import { rowIndent } from '../treeView';
import type { DraftDto, EntryDto } from '../types';

// ---- image dimensions, read once per image version for the whole page -----

type Dims = { w: number; h: number };
const dimsCache = new Map<string, Dims>();

// A snapshot replaces only the draft objects whose text changed, so each
// draft is counted once per change, not on every render of the tree.
const counted = new WeakMap<DraftDto, number>();

function draftCount(draft: DraftDto): number {
  let count = counted.get(draft);
  if (count === undefined) {
    count = charCount(draft.content);
    counted.set(draft, count);
  }
  return count;
}

/** Thumbnails are 16 px; the host scales them for a display of up to twice that density. */
export const THUMB_PX = 32;

export function useImageDims(address: string | undefined): Dims | null {
  const key = address ?? '';
  const [, bump] = useState(0);
  useEffect(() => {
    if (!address || dimsCache.has(key)) return;
    let live = true;
    const img = new Image();
    img.onload = () => {
      if (!img.naturalWidth) return;
      dimsCache.set(key, { w: img.naturalWidth, h: img.naturalHeight });
      if (live) bump((n) => n + 1);
    };
    // Only the size is read; an image that is never drawn is never decoded.
    img.src = address;
    return () => {
      live = false;
    };
  }, [key, address]);
  return dimsCache.get(key) ?? null;
}

// ---- rows -------------------------------------------------------------------

export type Kind = 'folder' | 'draft' | 'image' | 'other';

export function kindOf(entry: EntryDto): Kind {
  if (entry.isDir) return 'folder';
  if (isDraftPath(entry.path)) return 'draft';
  if (isImagePath(entry.path)) return 'image';
  return 'other';
}

export interface RowProps {
  entry: EntryDto;
  depth: number;
  expanded: boolean;
  active: boolean;
  draft: DraftDto | undefined;
  /** What the index knows of an image row's file. */
  image: ImageInfo | undefined;
  unreferenced: boolean;
  dragging: boolean;
  dropTarget: boolean;
  /** No native tooltips: they are drawn above everything, the context menu too. */
  quiet: boolean;
  now: number;
  onActivate(entry: EntryDto): void;
  onRename(entry: EntryDto): void;
  onDelete(entry: EntryDto): void;
  onMenu(event: MouseEvent, entry: EntryDto): void;
  onDragStart(event: DragEvent, entry: EntryDto): void;
  onDragOver(event: DragEvent, entry: EntryDto): void;
  onDrop(event: DragEvent, entry: EntryDto): void;
  onDragEnd(): void;
}

export function Row(props: RowProps) {
  const { entry, depth, draft, image, unreferenced, now } = props;
  const kind = kindOf(entry);
  const dims = useImageDims(kind === 'image' && image ? workspaceImageAddress(entry.path, image) : undefined);
  const name = kind === 'draft' ? stripExt(entry.name) : entry.name;

  let icon;
  let meta = '';
  let tooltip = entry.path;
  let marked = false;
  if (kind === 'folder') {
    icon = (
      <>
        <span className="sb-caret" aria-hidden>
          {props.expanded ? <CaretDown size={10} weight="bold" /> : <CaretRight size={10} weight="bold" />}
        </span>
        {props.expanded ? <FolderOpen size={15} weight="duotone" /> : <Folder size={15} weight="duotone" />}
      </>
    );
    meta = `${entry.children?.length ?? 0} 项`;
  } else if (kind === 'draft') {
    icon = <FileText size={15} />;
    if (draft) {
      const count = draftCount(draft);
      meta = countLabel(count);
      tooltip = `${entry.path}\n${count} 字 · ${relativeTime(draft.updatedAt, now)}`;
    }
  } else if (kind === 'image' && image) {
    // A small copy made by the host: a photo of many megapixels is never decoded whole for a 16 px icon.
    icon = (
      <img
        className="sb-thumb"
        src={workspaceImageAddress(entry.path, image, THUMB_PX)}
        alt=""
        decoding="async"
        draggable={false}
      />
    );
    meta = formatSize(entry.size);
    tooltip =
      `${entry.path}\n` +
      (dims ? `${dims.w}×${dims.h} · ` : '') +
      formatSize(entry.size) +
      (unreferenced ? ' · 还没有草稿引用它' : '');
    marked = unreferenced;
  } else {
    icon = kind === 'image' ? <ImageIcon size={15} /> : <File size={15} />;
    meta = formatSize(entry.size);
    tooltip = `${entry.path} — 右键有更多操作`;
  }

  const classes = ['sb-row', `sb-${kind}`];
  if (props.active) classes.push('is-active');
  if (marked) classes.push('is-unreferenced');
  if (props.dragging) classes.push('is-dragging');
  if (props.dropTarget) classes.push('is-drop-target');

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      props.onActivate(entry);
    } else if (event.key === 'F2') {
      event.preventDefault();
      props.onRename(entry);
    }
  };

  return (
    <div
      role="treeitem"
      tabIndex={0}
      aria-level={depth + 1}
      aria-expanded={kind === 'folder' ? props.expanded : undefined}
      aria-selected={props.active}
      className={classes.join(' ')}
      style={{ paddingLeft: rowIndent(depth) }}
      title={props.quiet ? undefined : tooltip}
      draggable
      onClick={() => props.onActivate(entry)}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => props.onMenu(event, entry)}
      onDragStart={(event) => props.onDragStart(event, entry)}
      onDragOver={(event) => props.onDragOver(event, entry)}
      onDrop={(event) => props.onDrop(event, entry)}
      onDragEnd={props.onDragEnd}
    >
      <span className="sb-icon">{icon}</span>
      <span className="sb-name">{name}</span>
      {marked && <span className="sb-dot" title={props.quiet ? undefined : '还没有草稿引用它'} />}
      {meta && <span className="sb-meta">{meta}</span>}
      <span className="sb-actions">
        <button
          type="button"
          title={props.quiet ? undefined : '重命名'}
          aria-label={'重命名 ' + entry.name}
          onClick={(event) => {
            event.stopPropagation();
            props.onRename(entry);
          }}
        >
          <PencilSimple size={13} />
        </button>
        <button
          type="button"
          title={props.quiet ? undefined : '删除'}
          aria-label={'删除 ' + entry.name}
          onClick={(event) => {
            event.stopPropagation();
            props.onDelete(entry);
          }}
        >
          <Trash size={13} />
        </button>
      </span>
    </div>
  );
}
