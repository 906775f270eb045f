// Article HTML on its way into the preview's DOM: raw HTML in a draft must not
// navigate, load documents or run anything in the window that holds the
// bridge. What leaves the app (the clipboard, the pushed body) goes through the
// same policy, so it carries no more than the preview shows.
import DOMPurify, { type RemovedAttribute, type RemovedElement } from 'dompurify';

/** Elements that can navigate, load another document or submit. */
export const FORBIDDEN_TAGS = ['meta', 'base', 'link', 'script', 'iframe', 'object', 'embed', 'form'];

// DOMPurify's own address rule plus the host's image scheme, which workspace
// images are shown by.
const ALLOWED_URI =
  /^(?:(?:(?:f|ht)tps?|mailto|tel|callto|sms|cid|xmpp|matrix|pell-img):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

export interface SanitizeOptions {
  /** Rewrites every image address (the preview sends remote ones through the host). */
  imageSource?: (src: string) => string;
}

/**
 * The same article without the forbidden elements, event handlers or script
 * URLs; inline styles, `<style>` blocks (they stay inside the preview's
 * shadow root), images and the `data-*` markers are kept.
 */
export function sanitizeArticleHtml(html: string, options: SanitizeOptions = {}): string {
  if (!DOMPurify.isSupported) throw new Error('no DOM to sanitise article HTML in');
  const { imageSource } = options;
  if (imageSource) {
    DOMPurify.addHook('afterSanitizeAttributes', (node) => {
      if (node.nodeName !== 'IMG') return;
      const src = node.getAttribute('src');
      if (src) node.setAttribute('src', imageSource(src));
      // Candidates of other sizes would bypass the rewrite.
      node.removeAttribute('srcset');
    });
  }
  try {
    return DOMPurify.sanitize(html, {
      FORBID_TAGS: FORBIDDEN_TAGS,
      // A leading <style> would otherwise be parsed into <head> and dropped.
      FORCE_BODY: true,
      ADD_TAGS: ['style'],
      // The compiler opens links in a new window; the window refuses every navigation anyway.
      ADD_ATTR: ['target'],
      ALLOWED_URI_REGEXP: ALLOWED_URI,
    });
  } finally {
    if (imageSource) DOMPurify.removeHook('afterSanitizeAttributes');
  }
}

/**
 * Article HTML on its way out of the app, under the preview's policy. When
 * the policy removes nothing (every article without active raw HTML) the
 * input comes back as it was, byte for byte, never re-serialised.
 */
export function sanitizeOutgoingHtml(html: string): string {
  const clean = sanitizeArticleHtml(html);
  return DOMPurify.removed.every(isBodyMarker) ? html : clean;
}

/** The empty element DOMPurify puts first to force a body, and takes out again. */
function isBodyMarker(entry: RemovedElement | RemovedAttribute): boolean {
  return 'element' in entry && entry.element.nodeName === 'REMOVE' && !entry.element.hasChildNodes();
}
