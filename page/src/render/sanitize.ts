// Article HTML on its way into the preview's DOM: raw HTML in a draft must not
// navigate, load documents or run anything in the window that holds the
// bridge. What the compiler writes for copying is not touched here.
import DOMPurify from 'dompurify';

/** Elements that can navigate, load another document or submit. */
export const FORBIDDEN_TAGS = ['meta', 'base', 'link', 'script', 'iframe', 'object', 'embed', 'form'];

/**
 * The same article without the forbidden elements, event handlers or script
 * URLs; inline styles, `<style>` blocks (they stay inside the preview's
 * shadow root), images and the `data-*` markers are kept.
 */
export function sanitizeArticleHtml(html: string): string {
  if (!DOMPurify.isSupported) throw new Error('no DOM to sanitise article HTML in');
  return DOMPurify.sanitize(html, {
    FORBID_TAGS: FORBIDDEN_TAGS,
    // A leading <style> would otherwise be parsed into <head> and dropped.
    FORCE_BODY: true,
    ADD_TAGS: ['style'],
  });
}
