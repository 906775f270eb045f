import type { Styles } from './styles';

const DONE = '☑';
const OPEN = '☐';
const IMG_TAG_RE = /<img\s/i;
// A match is five characters long, so one that straddles pieces starts within
// the last four characters before a piece.
const IMG_TAG_LENGTH = 5;

/** Whether a string ends inside a tag, or undefined when it holds no "<" or ">". */
function endsInTag(s: string): boolean | undefined {
  const lt = s.lastIndexOf('<');
  const gt = s.lastIndexOf('>');
  return lt === gt ? undefined : lt > gt;
}

/**
 * Colours the task glyphs of one piece. A glyph inside a tag (an alt or title
 * text) is left alone: a span there would break the attribute. `inTag` tells
 * whether the output before this piece ends inside a tag.
 */
function colourTaskGlyphs(piece: string, inTag: boolean, S: Styles): string {
  let out = '';
  let last = 0;
  for (let at = 0; at < piece.length; at++) {
    const c = piece[at];
    if (c !== DONE && c !== OPEN) continue;
    const lt = piece.lastIndexOf('<', at);
    const gt = piece.lastIndexOf('>', at);
    if (lt === gt ? !inTag : lt < gt) {
      out += piece.slice(last, at) + (c === DONE ? S.taskDone : S.taskOpen);
      last = at + 1;
    }
  }
  return last === 0 ? piece : out + piece.slice(last);
}

/**
 * Joins the rendered pieces into the body, colouring task glyphs, and tells
 * whether the body has an image. Both tests look across piece boundaries as
 * on one string, but the body itself is never flattened here: the caller's
 * use of it flattens it once anyway.
 */
export function assembleBody(pieces: string[], S: Styles): { body: string; hasImage: boolean } {
  let body = '';
  let hasImage = false;
  let tail = '';
  // Whether the output ends inside a tag, as of the end of piece `known`.
  let known = -1;
  let inTag = false;
  for (let k = 0; k < pieces.length; k++) {
    const piece = pieces[k];
    if (!hasImage) {
      hasImage = IMG_TAG_RE.test(piece) || (tail !== '' && IMG_TAG_RE.test(tail + piece.slice(0, IMG_TAG_LENGTH - 1)));
      tail = (piece.length >= IMG_TAG_LENGTH - 1 ? piece : tail + piece).slice(1 - IMG_TAG_LENGTH);
    }
    if (!piece.includes(DONE) && !piece.includes(OPEN)) {
      body += piece;
      continue;
    }
    // The tag state is only needed here, so it is caught up lazily: the
    // latest piece with a "<" or ">" decides.
    for (let j = k - 1; j > known; j--) {
      const state = endsInTag(pieces[j]);
      if (state !== undefined) {
        inTag = state;
        break;
      }
    }
    body += colourTaskGlyphs(piece, inTag, S);
    inTag = endsInTag(piece) ?? inTag;
    known = k;
  }
  return { body, hasImage };
}
