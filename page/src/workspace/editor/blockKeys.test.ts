import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorSelection, EditorState, type StateCommand, type TransactionSpec } from '@codemirror/state';
import { describe, expect, it } from 'vitest';

import { closingFence, markdownBackspace, markdownEnter } from './blockKeys';

/** A state from a document where "|" marks the cursor. */
function stateOf(marked: string): EditorState {
  const at = marked.indexOf('|');
  const state = EditorState.create({
    doc: marked.slice(0, at) + marked.slice(at + 1),
    selection: EditorSelection.cursor(at),
    extensions: markdown({ base: markdownLanguage, addKeymap: false }),
  });
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state;
}

function marked(state: EditorState): string {
  const at = state.selection.main.head;
  const doc = state.doc.toString();
  return doc.slice(0, at) + '|' + doc.slice(at);
}

function run(command: StateCommand, state: EditorState): EditorState {
  let next = state;
  const ran = command({ state, dispatch: (tr) => (next = tr.state) });
  expect(ran).toBe(true);
  ensureSyntaxTree(next, next.doc.length, 5000);
  return next;
}

/** Presses Enter after typing each piece, as the author does. */
function typeLines(start: string, pieces: string[]): string {
  let state = stateOf(start);
  for (const piece of pieces) {
    if (piece === '⏎') {
      state = run(markdownEnter, state);
    } else {
      const at = state.selection.main.head;
      state = state.update({ changes: { from: at, insert: piece }, selection: { anchor: at + piece.length } }).state;
      ensureSyntaxTree(state, state.doc.length, 5000);
    }
  }
  return marked(state);
}

describe('Enter in lists and quotes', () => {
  it.each([
    ['a list item, twice, then text', '- 项|', ['⏎', '⏎', '正文'], '- 项\n\n正文|'],
    ['a task item', '- [ ] 买菜|', ['⏎', '⏎', '正文'], '- [ ] 买菜\n\n正文|'],
    ['an ordered item', '1. 第一|', ['⏎', '⏎', '正文'], '1. 第一\n\n正文|'],
    ['a quote', '> 引用|', ['⏎', '⏎', '正文'], '> 引用\n\n正文|'],
    ['a second list item continues the list', '- 一|', ['⏎', '二'], '- 一\n- 二|'],
    ['a nested quote steps out one level', '> > 内层|', ['⏎', '⏎', '外层'], '> > 内层\n>\n> 外层|'],
    [
      'a nested item moves to the outer level',
      '- 外\n  - 内一\n  - 内二|',
      ['⏎', '⏎', '外二'],
      '- 外\n  - 内一\n  - 内二\n- 外二|',
    ],
    ['an item after a blank line keeps one blank', '- 一\n\n- 二|', ['⏎', '⏎', '正文'], '- 一\n\n- 二\n\n正文|'],
  ])('%s', (_name, start, pieces, expected) => {
    expect(typeLines(start, pieces)).toBe(expected);
  });

  it('keeps paragraphs and code alone', () => {
    expect(markdownEnter({ state: stateOf('正文|'), dispatch: () => {} })).toBe(false);
  });

  it('Backspace after a list marker takes the marker away', () => {
    expect(marked(run(markdownBackspace, stateOf('- 一\n- |')))).toBe('- 一\n  |');
  });
});

describe('fenced code typed by hand', () => {
  it('a new line keeps the indentation of the line above and adds none', () => {
    expect(typeLines('```ts\nfunction f() {|\n```', ['⏎', '  return 1;', '⏎'])).toBe(
      '```ts\nfunction f() {\n  return 1;\n  |\n```',
    );
  });

  it('an unclosed fence keeps the indentation too', () => {
    expect(typeLines('```js\n    if (a) {|', ['⏎'])).toBe('```js\n    if (a) {\n    |');
  });

  const typeBacktick = (start: string) => {
    const state = stateOf(start);
    const at = state.selection.main.head;
    const spec: TransactionSpec | null = closingFence(state, at, at, '`');
    return spec ? marked(state.update(spec).state) : null;
  };

  it.each([
    ['moves to the fence at column 0', '```ts\nlet a = 1;\n        ``|', '```ts\nlet a = 1;\n```|'],
    ['moves to an indented fence', '  ```\n  code\n      ``|', '  ```\n  code\n  ```|'],
  ])('typing the third backtick %s', (_name, start, expected) => {
    expect(typeBacktick(start)).toBe(expected);
  });

  it.each([
    ['outside a fence', 'text\n  ``|'],
    ['already at the column', '```\ncode\n``|'],
    ['with code before the backticks', '```\nlet s = ``|'],
    ['on the opening line', '  ``|'],
  ])('leaves the backtick alone %s', (_name, start) => {
    expect(typeBacktick(start)).toBeNull();
  });
});
