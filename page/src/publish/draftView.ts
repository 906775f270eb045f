// A draft body read back from WeChat is outside input: it is sanitised here
// and shown in a sandboxed frame that runs no script and has no access to the
// page, so nothing in it can reach the bridge.
import DOMPurify from 'dompurify';

import { isHttpAddress, remoteImageAddress } from '../common/imageAddress';

const FRAME_STYLE =
  'body{margin:0;padding:16px;font:15px/1.75 -apple-system,BlinkMacSystemFont,"PingFang SC",sans-serif;color:#1c1c1e;background:#fff}img{max-width:100%;height:auto}';

// Everything that could load something other than an image, navigate, or run.
const FORBID_TAGS = [
  'script',
  'style',
  'link',
  'meta',
  'base',
  'iframe',
  'frame',
  'frameset',
  'object',
  'embed',
  'applet',
  'form',
  'input',
  'button',
  'textarea',
  'select',
  'video',
  'audio',
  'source',
  'track',
  'picture',
  'svg',
  'math',
  'template',
  'noscript',
];
const FORBID_ATTR = ['srcset', 'action', 'formaction', 'background', 'poster', 'ping', 'xlink:href'];

/** A picture of the draft fetched by the host (size-capped, no Referer): the page never loads the web directly. */
export function draftImageSource(src: string): string {
  return isHttpAddress(src) ? remoteImageAddress(src.trim(), { referer: false }) : src;
}

/** The body with scripts, frames, forms, media and style sheets removed; pictures come through the host. */
export function sanitizeDraftHtml(html: string): string {
  DOMPurify.addHook('afterSanitizeAttributes', (node) => {
    if (node.nodeName !== 'IMG') return;
    const src = node.getAttribute('src');
    if (src) node.setAttribute('src', draftImageSource(src));
  });
  try {
    const clean = DOMPurify.sanitize(html, {
      FORBID_TAGS,
      FORBID_ATTR,
      ALLOW_DATA_ATTR: false,
      ALLOWED_URI_REGEXP: /^(?:https?:|data:image\/(?:png|jpe?g|gif|webp);|#)/i,
    });
    return String(clean);
  } finally {
    DOMPurify.removeHook('afterSanitizeAttributes');
  }
}

/** The document of the reading view's frame. */
export function draftFrameDocument(html: string): string {
  return '<!doctype html><meta charset="utf-8"><style>' + FRAME_STYLE + '</style>' + sanitizeDraftHtml(html);
}
