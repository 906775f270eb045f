// Work that must not share a frame with a key press: it runs in a task of its
// own once the next frame has been drawn.

const FALLBACK_MS = 100;

/**
 * Runs `fn` once, in a task after the next animation frame. A timer stands in
 * when no frames run (a window the compositor does not draw, or no DOM).
 * Returns a function that cancels it.
 */
export function afterNextFrame(fn: () => void, fallbackMs = FALLBACK_MS): () => void {
  let done = false;
  let frame = 0;
  const run = () => {
    if (done) return;
    done = true;
    if (frame) cancelAnimationFrame(frame);
    clearTimeout(fallback);
    fn();
  };
  const hasFrames = typeof requestAnimationFrame === 'function';
  if (hasFrames) frame = requestAnimationFrame(() => setTimeout(run, 0));
  const fallback = setTimeout(run, hasFrames ? fallbackMs : 0);
  return () => {
    done = true;
    if (frame) cancelAnimationFrame(frame);
    clearTimeout(fallback);
  };
}
