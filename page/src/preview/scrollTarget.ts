// Where the preview scrolls for an editor position: pure mapping from source
// lines to pixel offsets through the article's `data-line` anchors.
import type { ScrollState } from '../workspace/scrollSync';

export interface Anchor {
  line: number;
  /** Distance from the top of the scrolled content, px. */
  top: number;
}

const TAIL_START = 0.82;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Last index whose line ≤ position, or −1. */
function lastAtOrBefore(anchors: readonly Anchor[], position: number): number {
  let lo = 0;
  let hi = anchors.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (anchors[mid].line <= position) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

/**
 * The article's scroll offset for the editor state, or null when nothing
 * should happen (no anchors). `maxScroll` is the article's largest offset.
 */
export function scrollTarget(anchors: readonly Anchor[], state: ScrollState, maxScroll: number): number | null {
  const Z = Math.max(0, maxScroll);
  if (state.atBottom) return Z;
  if (state.atTop) return 0;
  if (anchors.length === 0) return null;
  const { position, endPosition } = state;
  const endAnchor: Anchor | null = endPosition > 0 ? { line: endPosition, top: Z } : null;

  let target: number;
  const i = lastAtOrBefore(anchors, position);
  if (i < 0) {
    const first = anchors[0];
    target = first.line <= 0 ? 0 : first.top * clamp(position / first.line, 0, 1);
  } else {
    const a = anchors[i];
    let next: Anchor | null = anchors[i + 1] ?? null;
    if (!next && endAnchor && endAnchor.line > a.line) next = endAnchor;
    if (!next || next.line <= a.line) target = a.top;
    else target = a.top + (next.top - a.top) * clamp((position - a.line) / (next.line - a.line), 0, 1);
  }
  target = Math.max(0, target);

  // The last 18 % of the editor blends into the article's end, so the last
  // lines always show the end even when the last block is tall.
  if (endPosition > 0) {
    const f = clamp(position / endPosition, 0, 1);
    if (f > TAIL_START) {
      const s = (f - TAIL_START) / (1 - TAIL_START);
      const w = s * s * (3 - 2 * s);
      target += (Z - target) * w;
    }
  }
  return target;
}

/** Anchors from `data-line` elements in document order; repeats of a line are skipped. */
export function collectAnchors(scroller: HTMLElement, root: ParentNode): Anchor[] {
  const out: Anchor[] = [];
  let last = Number.NaN;
  for (const el of Array.from(root.querySelectorAll<HTMLElement>('[data-line]'))) {
    const line = Number(el.getAttribute('data-line'));
    if (!Number.isFinite(line) || line === last) continue;
    last = line;
    out.push({ line, top: offsetWithin(el, scroller) });
  }
  return out;
}

// Offsets, not client rectangles: the phone screen is zoomed, and offsets stay
// in the same CSS pixels as scrollTop.
function offsetWithin(el: HTMLElement, scroller: HTMLElement): number {
  let top = 0;
  let node: HTMLElement | null = el;
  while (node && node !== scroller) {
    top += node.offsetTop;
    node = node.offsetParent as HTMLElement | null;
  }
  if (node === scroller) return top;
  return el.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
}
