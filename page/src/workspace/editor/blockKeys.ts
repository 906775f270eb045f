// Enter and typing rules for Markdown blocks: empty list items and quote lines
// end their block in one press, and fenced code typed by hand keeps its own
// indentation (no language auto-indent) and closes at the fence's column.
import { deleteMarkupBackward, insertNewlineContinueMarkupCommand } from '@codemirror/lang-markdown';
import { syntaxTree } from '@codemirror/language';
import {
  EditorSelection,
  type EditorState,
  type Line,
  type StateCommand,
  type Transaction,
  type TransactionSpec,
} from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';

// Nested empty items step out one level in one press too (never "loosen" the list instead).
const continueMarkup = insertNewlineContinueMarkupCommand({ nonTightLists: false });

const EMPTY_TOP_ITEM = /^(?:[-+*]|\d{1,9}[.)])(?: +\[[ xX]\])?[ \t]*$/;
const EMPTY_QUOTE = /^(?:[ \t]{0,3}>[ \t]?)+[ \t]*$/;

function enclosing(state: EditorState, pos: number, names: readonly string[]): SyntaxNode | null {
  for (let node: SyntaxNode | null = syntaxTree(state).resolveInner(pos, -1); node; node = node.parent) {
    if (names.includes(node.name)) return node;
  }
  return null;
}

function fenceAt(state: EditorState, pos: number): SyntaxNode | null {
  return enclosing(state, pos, ['FencedCode']);
}

/** The line's text with the cursor at its end (only white space after it), else null. */
function wholeLineAtCursor(state: EditorState): Line | null {
  const sel = state.selection;
  if (sel.ranges.length !== 1 || !sel.main.empty) return null;
  const line = state.doc.lineAt(sel.main.head);
  if (/\S/.test(line.text.slice(sel.main.head - line.from))) return null;
  return line;
}

/** One typed edit: `from`–`to` becomes `insert`, the cursor after it. */
function replaceAndPlaceCursor(
  state: EditorState,
  dispatch: (tr: Transaction) => void,
  from: number,
  to: number,
  insert: string,
): true {
  dispatch(
    state.update({
      changes: { from, to, insert },
      selection: EditorSelection.cursor(from + insert.length),
      scrollIntoView: true,
      userEvent: 'input',
    }),
  );
  return true;
}

/**
 * Enter on an empty top-level list item or an empty quote line: the marker goes
 * and the cursor lands on a fresh line after a blank one, so the next words
 * start an ordinary paragraph. A nested quote steps out one level.
 */
export const endEmptyBlock: StateCommand = ({ state, dispatch }) => {
  const line = wholeLineAtCursor(state);
  if (!line || fenceAt(state, line.from)) return false;
  const prevBlank = line.number === 1 || !/\S/.test(state.doc.line(line.number - 1).text);
  let insert: string;
  if (EMPTY_TOP_ITEM.test(line.text)) {
    if (!enclosing(state, line.to, ['ListItem'])) return false;
    insert = prevBlank ? '' : state.lineBreak;
  } else if (EMPTY_QUOTE.test(line.text)) {
    if (!enclosing(state, line.to, ['Blockquote'])) return false;
    const levels = (line.text.match(/>/g) ?? []).length;
    const outer = '>'
      .repeat(levels - 1)
      .split('')
      .join(' ');
    insert = levels === 1 ? (prevBlank ? '' : state.lineBreak) : `${outer}${state.lineBreak}${outer} `;
  } else {
    return false;
  }
  return replaceAndPlaceCursor(state, dispatch, line.from, line.to, insert);
};

/** Enter inside a fenced code block: the new line copies the indentation of the line it splits. */
export const newlineInFence: StateCommand = ({ state, dispatch }) => {
  const sel = state.selection.main;
  if (state.selection.ranges.length !== 1 || !fenceAt(state, sel.from)) return false;
  const line = state.doc.lineAt(sel.from);
  const indent = /^[ \t]*/.exec(line.text.slice(0, sel.from - line.from))![0];
  return replaceAndPlaceCursor(state, dispatch, sel.from, sel.to, state.lineBreak + indent);
};

/** The Markdown Enter: end an empty block, stay inside fences, else continue the markup. */
export const markdownEnter: StateCommand = (target) =>
  endEmptyBlock(target) || newlineInFence(target) || continueMarkup(target);

export const markdownBackspace: StateCommand = deleteMarkupBackward;

/**
 * Typing the backtick that completes "```" as the only thing on a line inside
 * a fence: the line moves to the opening fence's column, so it closes the
 * block wherever the code's indentation had put the cursor. Returns the
 * change to make instead of the plain insertion, or null.
 */
export function closingFence(state: EditorState, from: number, to: number, text: string): TransactionSpec | null {
  if (text !== '`' || from !== to || state.selection.ranges.length !== 1) return null;
  const line = state.doc.lineAt(from);
  const m = /^([ \t]*)``$/.exec(line.text.slice(0, from - line.from));
  if (!m || /\S/.test(line.text.slice(from - line.from))) return null;
  const fence = fenceAt(state, from);
  if (!fence) return null;
  const open = state.doc.lineAt(fence.from);
  if (open.number === line.number) return null;
  const column = state.doc.sliceString(open.from, fence.from);
  if (!/^[ \t]*$/.test(column) || column === m[1]) return null;
  const insert = column + '```';
  return {
    changes: { from: line.from, to: from, insert },
    selection: EditorSelection.cursor(line.from + insert.length),
    userEvent: 'input.type',
  };
}
