// The preview follows the editor's scroll channel, at most once per frame.
import { useCallback, useEffect, useRef, type RefObject } from 'react';

import type { ScrollSync } from '../workspace/scrollSync';
import { collectAnchors, scrollTarget, type Anchor } from './scrollTarget';

const FALLBACK_MS = 100;

/** Returns a function that drops the cached anchors (call it when the article's content changed). */
export function useScrollFollower(
  scrollerRef: RefObject<HTMLElement | null>,
  contentRef: RefObject<HTMLElement | null>,
  sync: ScrollSync,
  /** The shadow root the content is rendered into; the content exists once it does. */
  root: ShadowRoot | null,
  /** Anything whose change drops the anchor cache and follows again (the width mode). */
  key: unknown,
  /**
   * Milliseconds to hold a follow back (while the author types, scrolling the
   * preview would repaint it beside each key press); 0 or less follows now.
   */
  holdFor: () => number = () => 0,
): () => void {
  const anchorsRef = useRef<Anchor[] | null>(null);
  const holdRef = useRef(holdFor);
  holdRef.current = holdFor;
  useEffect(() => {
    const scroller = scrollerRef.current;
    const content = contentRef.current;
    if (!scroller || !content) return;
    anchorsRef.current = null;
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // A follow waiting for the author to pause: notifications meanwhile join it.
    let holding = false;
    const apply = () => {
      if (frame) cancelAnimationFrame(frame);
      clearTimeout(timer);
      frame = 0;
      timer = undefined;
      const hold = holdRef.current();
      if (hold > 0) {
        holding = true;
        timer = setTimeout(apply, hold);
        return;
      }
      holding = false;
      anchorsRef.current ??= collectAnchors(scroller, content);
      const max = Math.max(0, scroller.scrollHeight - scroller.clientHeight);
      const target = scrollTarget(anchorsRef.current, sync.state, max);
      if (target === null) return;
      if (Math.abs(scroller.scrollTop - target) >= 0.5) scroller.scrollTop = target;
    };
    // A pending frame absorbs further notifications.
    // The timer stands in when the web view does not run animation frames
    // (a window the compositor does not draw); whichever comes first applies.
    const schedule = () => {
      if (frame || holding) return;
      frame = requestAnimationFrame(apply);
      timer = setTimeout(apply, FALLBACK_MS);
    };
    const off = sync.subscribe(schedule);
    const observer = new ResizeObserver(() => {
      anchorsRef.current = null;
      schedule();
    });
    const onResize = () => {
      anchorsRef.current = null;
      schedule();
    };
    window.addEventListener('resize', onResize);
    observer.observe(content);
    // A resized pane changes where the same editor position lands.
    observer.observe(scroller);
    schedule();
    return () => {
      off();
      observer.disconnect();
      window.removeEventListener('resize', onResize);
      if (frame) cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [scrollerRef, contentRef, sync, root, key]);
  return useCallback(() => {
    anchorsRef.current = null;
  }, []);
}
