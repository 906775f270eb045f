// The note that stands where a picture cannot be shown: in the preview (a
// remote picture over the cap or unreachable) and in the long image (any
// picture that did not load), so neither ever shows an empty box.
import { REMOTE_IMAGE_LIMIT } from '../common/imageAddress';

export const REMOTE_LIMIT_MB = REMOTE_IMAGE_LIMIT / (1024 * 1024);
export const REMOTE_MISSING_TEXT = `外链图没能显示：超过 ${REMOTE_LIMIT_MB} MB，或者抓取失败`;
export const TOO_LARGE_TEXT = `外链图超过 ${REMOTE_LIMIT_MB} MB，没有抓取`;
export const NOT_LOADED_TEXT = '图片加载不了';

const NOTE_STYLE =
  'display:block;border:1px dashed #c8c8c8;border-radius:8px;padding:12px 14px;color:#8a8a8a;' +
  'font-size:13px;line-height:1.6;margin:16px 0;text-indent:0;word-break:break-all';

/** How a missing picture is named: its alternative text first, then where it was to come from. */
export function missingName(alt: string, source: string): string {
  const text = alt.trim();
  return text ? `「${text}」${source ? '（' + source + '）' : ''}` : source;
}

/** Replaces the image with a note naming it and saying why it is not there. */
export function replaceWithNote(img: HTMLImageElement, name: string, why: string): HTMLElement {
  const note = img.ownerDocument.createElement('span');
  note.setAttribute('style', NOTE_STYLE);
  note.dataset.missingImage = '';
  note.textContent = (name ? name + ' — ' : '') + why;
  img.replaceWith(note);
  return note;
}
