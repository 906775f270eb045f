// Where the editor's viewport stands, in fractional source lines.
import type { ScrollState } from '../scrollSync';

export interface LineBlock {
  /** 0-based line number of the block's first line. */
  line: number;
  /** Top of the block, from the top of the document content. */
  top: number;
  height: number;
}

export interface ScrollMetrics {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
  /** Padding above the document content. */
  paddingTop: number;
  blockAt(height: number): LineBlock;
}

export function positionAt(m: ScrollMetrics, y: number): number {
  const h = Math.max(0, y - m.paddingTop);
  const block = m.blockAt(h);
  const frac = block.height > 0 ? Math.min(1, Math.max(0, (h - block.top) / block.height)) : 0;
  return block.line + frac;
}

export function scrollState(m: ScrollMetrics): ScrollState {
  const max = m.scrollHeight - m.clientHeight;
  const scrolls = max > 0;
  const position = positionAt(m, m.scrollTop);
  return {
    position,
    endPosition: scrolls ? positionAt(m, max) : position,
    atTop: m.scrollTop <= 2,
    atBottom: scrolls && m.scrollTop >= max - 2,
  };
}
