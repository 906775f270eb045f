// A YAML header at the very start of a draft ("---", YAML, "---" or "...")
// describes the article and is no part of it. Finding its extent is cheap and
// has no dependency; reading the YAML lives in frontMatterData.ts, loaded by
// the parts that need the values.

const OPEN_RE = /^\uFEFF?---[ \t]*\r?\n/;
const CLOSE_RE = /^(?:---|\.\.\.)[ \t]*\r?$/;

export interface FrontMatterBlock {
  /** The YAML between the fences, line ends as written. */
  yaml: string;
  /** Lines the block takes, fences included. */
  lines: number;
  /** Offset just past the closing fence's line end (or the text's end). */
  end: number;
}

/** The header block of `text`, or null when the text does not open with one. */
export function findFrontMatter(text: string): FrontMatterBlock | null {
  // Fast path for every draft that does not start with a fence.
  if (text.charCodeAt(0) !== 0x2d && text.charCodeAt(0) !== 0xfeff) return null;
  const open = OPEN_RE.exec(text);
  if (!open) return null;
  let pos = open[0].length;
  let lines = 1;
  while (pos <= text.length) {
    let nl = text.indexOf('\n', pos);
    if (nl < 0) nl = text.length;
    lines++;
    if (CLOSE_RE.test(text.slice(pos, nl))) {
      return { yaml: text.slice(open[0].length, pos), lines, end: Math.min(nl + 1, text.length) };
    }
    if (nl === text.length) break;
    pos = nl + 1;
  }
  return null;
}

/**
 * The text with its header block turned into as many empty lines, so the
 * article's blocks keep the editor's line numbers. Text without a header is
 * returned as it is.
 */
export function blankFrontMatter(text: string): string {
  const block = findFrontMatter(text);
  if (!block) return text;
  return '\n'.repeat(block.lines) + text.slice(block.end);
}

/** The article's text without its header block (counters, reading time). */
export function articleText(text: string): string {
  const block = findFrontMatter(text);
  return block ? text.slice(block.end) : text;
}
