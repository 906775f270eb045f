// A long tree renders only the rows near the visible part, with spacers for
// the rest, so a workspace of thousands of drafts opens as fast as a small one.
import { useEffect, useState, type RefObject } from 'react';

/** Rows are this tall (.sb-row). */
export const ROW_HEIGHT = 28;
/** Trees up to this many rows render every row. */
export const WINDOW_FROM = 300;
const OVERSCAN = 30;

export interface RowWindow {
  start: number;
  end: number;
}

/** The rows [start, end) to render for a scroll position and a viewport height (px). */
export function rowWindow(count: number, scrollTop: number, viewport: number): RowWindow {
  if (count <= WINDOW_FROM || viewport <= 0) return { start: 0, end: count };
  const first = Math.floor(Math.max(0, scrollTop) / ROW_HEIGHT);
  const visible = Math.ceil(viewport / ROW_HEIGHT) + 1;
  return { start: Math.max(0, Math.min(count, first) - OVERSCAN), end: Math.min(count, first + visible + OVERSCAN) };
}

/** Follows the scroller's position and height; before it is measured, the window's height stands in. */
export function useRowWindow(scroller: RefObject<HTMLElement | null>, count: number): RowWindow {
  const [box, setBox] = useState(() => ({ top: 0, height: typeof window === 'undefined' ? 0 : window.innerHeight }));
  // A short tree renders every row whatever the scroll: no re-render per scroll event.
  const windowed = count > WINDOW_FROM;
  useEffect(() => {
    const el = scroller.current;
    if (!el || !windowed) return;
    const update = () =>
      setBox((b) =>
        b.top === el.scrollTop && b.height === el.clientHeight ? b : { top: el.scrollTop, height: el.clientHeight },
      );
    el.addEventListener('scroll', update, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
    observer?.observe(el);
    update();
    return () => {
      el.removeEventListener('scroll', update);
      observer?.disconnect();
    };
  }, [scroller, windowed]);
  return rowWindow(count, box.top, box.height);
}
