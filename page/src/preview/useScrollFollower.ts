// The preview follows the editor's scroll channel, at most once per frame.
import { useEffect, type RefObject } from 'react';

import type { ScrollSync } from '../workspace/scrollSync';
import { collectAnchors, scrollTarget, type Anchor } from './scrollTarget';

const FALLBACK_MS = 100;

export function useScrollFollower(
  scrollerRef: RefObject<HTMLElement | null>,
  contentRef: RefObject<HTMLElement | null>,
  sync: ScrollSync,
  /** The shadow root the content is rendered into; the content exists once it does. */
  root: ShadowRoot | null,
  /** Anything whose change drops the anchor cache (body, width mode). */
  key: unknown,
): void {
  useEffect(() => {
    const scroller = scrollerRef.current;
    const content = contentRef.current;
    if (!scroller || !content) return;
    let anchors: Anchor[] | null = null;
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const apply = () => {
      if (frame) cancelAnimationFrame(frame);
      clearTimeout(timer);
      frame = 0;
      timer = undefined;
      anchors ??= collectAnchors(scroller, content);
      const max = Math.max(0, scroller.scrollHeight - scroller.clientHeight);
      const target = scrollTarget(anchors, sync.state, max);
      if (target === null) return;
      if (Math.abs(scroller.scrollTop - target) >= 0.5) scroller.scrollTop = target;
    };
    // A pending frame absorbs further notifications.
    // The timer stands in when the web view does not run animation frames
    // (a window the compositor does not draw); whichever comes first applies.
    const schedule = () => {
      if (frame) return;
      frame = requestAnimationFrame(apply);
      timer = setTimeout(apply, FALLBACK_MS);
    };
    const off = sync.subscribe(schedule);
    const observer = new ResizeObserver(() => {
      anchors = null;
      schedule();
    });
    const onResize = () => {
      anchors = null;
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
}
