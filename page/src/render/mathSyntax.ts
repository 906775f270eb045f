// TeX formulas in Markdown: "$…$" inline, "$$…$$" on lines of their own (or
// inline) as display formulas. Dollar amounts in prose stay prose: an opening
// "$" is followed by a non-space, a closing one preceded by a non-space and
// not followed by a digit; "\$" is a literal dollar (markdown-it's escape).
import type MarkdownIt from 'markdown-it';
import type { StateBlock, StateInline } from 'markdown-it';

const DOLLAR = 0x24;
const BACKSLASH = 0x5c;
const BACKTICK = 0x60;

function isSpace(code: number): boolean {
  return code === 0x20 || code === 0x09 || code === 0x0a || code === 0x0d || code === 0x3000;
}

function isDigit(code: number): boolean {
  return code >= 0x30 && code <= 0x39;
}

/** Index of the "$" closing an inline formula opened at `open`, or -1. */
function closingDollar(src: string, open: number, max: number): number {
  for (let i = open + 1; i < max; i++) {
    const c = src.charCodeAt(i);
    if (c === BACKSLASH) {
      i++;
      continue;
    }
    // A code span cannot sit inside a formula: its dollars are its own.
    if (c === BACKTICK) return -1;
    if (c !== DOLLAR) continue;
    if (i > open + 1 && !isSpace(src.charCodeAt(i - 1)) && !isDigit(src.charCodeAt(i + 1))) return i;
  }
  return -1;
}

function mathInline(state: StateInline, silent: boolean): boolean {
  const src = state.src;
  const pos = state.pos;
  const max = state.posMax;
  if (src.charCodeAt(pos) !== DOLLAR) return false;
  if (src.charCodeAt(pos + 1) === DOLLAR) {
    const end = src.indexOf('$$', pos + 2);
    if (end < 0 || end + 2 > max) return false;
    const tex = src.slice(pos + 2, end).trim();
    if (tex === '') return false;
    if (!silent) {
      const token = state.push('math_inline', 'math', 0);
      token.content = tex;
      token.markup = '$$';
    }
    state.pos = end + 2;
    return true;
  }
  if (pos + 1 >= max || isSpace(src.charCodeAt(pos + 1))) return false;
  const end = closingDollar(src, pos, max);
  if (end < 0) return false;
  if (!silent) {
    const token = state.push('math_inline', 'math', 0);
    token.content = src.slice(pos + 1, end);
    token.markup = '$';
  }
  state.pos = end + 1;
  return true;
}

/** "$$" at a line's start (up to three spaces in) up to a line ending in "$$". */
function mathBlock(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  let pos = state.bMarks[startLine] + state.tShift[startLine];
  let max = state.eMarks[startLine];
  if (state.sCount[startLine] - state.blkIndent >= 4) return false;
  if (pos + 2 > max || state.src.charCodeAt(pos) !== DOLLAR || state.src.charCodeAt(pos + 1) !== DOLLAR) return false;
  pos += 2;
  let first = state.src.slice(pos, max);
  let last = '';
  let line = startLine;
  let closed = false;
  const oneLine = first.trimEnd();
  if (oneLine.length >= 2 && oneLine.endsWith('$$')) {
    first = oneLine.slice(0, -2);
    closed = true;
  } else {
    for (line = startLine + 1; line < endLine; line++) {
      pos = state.bMarks[line] + state.tShift[line];
      max = state.eMarks[line];
      if (pos < max && state.sCount[line] < state.blkIndent) break;
      const text = state.src.slice(pos, max).trimEnd();
      if (text.endsWith('$$')) {
        last = text.slice(0, -2);
        closed = true;
        break;
      }
    }
  }
  if (!closed) return false;
  if (silent) return true;
  const body = line > startLine + 1 ? state.getLines(startLine + 1, line, state.tShift[startLine], false) : '';
  const tex = [first, body, last].join('\n').trim();
  if (tex === '') return false;
  state.line = line + 1;
  const token = state.push('math_block', 'math', 0);
  token.block = true;
  token.content = tex;
  token.markup = '$$';
  token.map = [startLine, state.line];
  return true;
}

export function mathSyntax(md: MarkdownIt): void {
  md.inline.ruler.after('escape', 'math_inline', mathInline);
  md.block.ruler.before('fence', 'math_block', mathBlock, { alt: ['paragraph', 'reference', 'blockquote', 'list'] });
}
