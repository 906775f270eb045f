// Which workspace images the drafts refer to, and where.
import { lineRefersImage, scanImageRefs } from '../render/index';
import { lastSegment } from './paths';
import type { DraftDto } from './types';

// Store snapshots replace a draft object only when its text or time changes,
// so the scan of an unchanged draft is reused across renders.
const scanned = new WeakMap<DraftDto, Set<string>>();

function refsOf(draft: DraftDto): Set<string> {
  let refs = scanned.get(draft);
  if (!refs) {
    refs = scanImageRefs(draft.content);
    scanned.set(draft, refs);
  }
  return refs;
}

/** Every image name any draft refers to (embeds whole and by base name, local destinations by base name). */
export function collectImageRefs(drafts: readonly DraftDto[]): Set<string> {
  const refs = new Set<string>();
  for (const draft of drafts) for (const name of refsOf(draft)) refs.add(name);
  return refs;
}

/** An image is unreferenced when neither its base name nor its path is referred to. */
export function isUnreferenced(path: string, refs: ReadonlySet<string>): boolean {
  return !refs.has(lastSegment(path)) && !refs.has(path);
}

/** Loaded images that no draft refers to, in key order. */
export function unreferencedImages(images: Readonly<Record<string, unknown>>, refs: ReadonlySet<string>): string[] {
  return Object.keys(images).filter((path) => isUnreferenced(path, refs));
}

/** 0-based index of the first line of `text` that refers to the image `name`, or -1. */
export function firstLineReferring(text: string, name: string): number {
  const lines = text.split('\n');
  for (let i = 0; i < lines.length; i++) if (lineRefersImage(lines[i], name)) return i;
  return -1;
}

export interface ImageLocation {
  draftId: string;
  line: number;
}

/** The active draft's first line referring to the image, else the first other draft's. */
export function locateImage(path: string, drafts: readonly DraftDto[], activeId: string | null): ImageLocation | null {
  const name = lastSegment(path);
  const active = drafts.find((d) => d.id === activeId);
  if (active) {
    const line = firstLineReferring(active.content, name);
    if (line >= 0) return { draftId: active.id, line };
  }
  for (const draft of drafts) {
    if (draft === active) continue;
    const line = firstLineReferring(draft.content, name);
    if (line >= 0) return { draftId: draft.id, line };
  }
  return null;
}
