// The preview follows the editor's scroll channel, at most once per frame.
import { useEffect, type RefObject } from 'react';

import type { ScrollSync } from '../../workspace/scrollSync';
import { collectAnchors, scrollTarget, type Anchor } from './scrollTarget';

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
    const apply = () => {
      frame = 0;
      anchors ??= collectAnchors(scroller, content);
      const max = Math.max(0, scroller.scrollHeight - scroller.clientHeight);
      const target = scrollTarget(anchors, sync.state, max);
      if (target === null) return;
      if (Math.abs(scroller.scrollTop - target) >= 0.5) scroller.scrollTop = target;
    };
    // A pending frame absorbs further notifications.
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(apply);
    };
    const off = sync.subscribe(schedule);
    const observer = new ResizeObserver(() => {
      anchors = null;
      schedule();
    });
    observer.observe(content);
    // A resized pane changes where the same editor position lands.
    observer.observe(scroller);
    schedule();
    return () => {
      off();
      observer.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [scrollerRef, contentRef, sync, root, key]);
}
