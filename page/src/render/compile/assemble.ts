import type { Styles } from './styles';

const DONE = '☑';
const OPEN = '☐';
const IMG_TAG_RE = /<img\s/i;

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

const GLYPH_RE = /[☐☑]/;

/** Whether a string holds a task glyph. */
export function hasTaskGlyph(s: string): boolean {
  return GLYPH_RE.test(s);
}

/**
 * Colours the task glyphs of the rendered pieces in place. `glyphPieces`
 * lists, in order, every piece that holds a glyph; `from` is the first piece
 * of the article body. Whether a glyph sits inside a tag is judged on the
 * pieces as one string.
 */
export function colourPieces(pieces: string[], from: number, glyphPieces: readonly number[], S: Styles): void {
  // Whether the output ends inside a tag, as of the end of piece `known`.
  let known = from - 1;
  let inTag = false;
  for (const k of glyphPieces) {
    const piece = pieces[k];
    // The tag state is caught up lazily: the latest piece with a "<" or ">" decides.
    for (let j = k - 1; j > known; j--) {
      const state = endsInTag(pieces[j]);
      if (state !== undefined) {
        inTag = state;
        break;
      }
    }
    pieces[k] = colourTaskGlyphs(piece, inTag, S);
    inTag = endsInTag(piece) ?? inTag;
    known = k;
  }
}

/** Whether the article has an image tag (the same test on the whole HTML). */
export function hasImageTag(html: string): boolean {
  return IMG_TAG_RE.test(html);
}
