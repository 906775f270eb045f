// The formatting toolbar's edits as pure functions over text and selection, so
// they can be tested without an editor. The pane applies the result as one
// transaction.

export interface TextSelection {
  doc: string;
  anchor: number;
  head: number;
}

export interface TextEdit {
  from: number;
  to: number;
  insert: string;
  /** Selection after the edit. */
  anchor: number;
  head: number;
}

function range(s: TextSelection): [number, number] {
  return [Math.min(s.anchor, s.head), Math.max(s.anchor, s.head)];
}

/** With a selection: surround it and keep it selected; without: cursor between the marks. */
export function wrap(s: TextSelection, prefix: string, suffix: string): TextEdit {
  const [from, to] = range(s);
  const selected = s.doc.slice(from, to);
  if (from === to) {
    return { from, to, insert: prefix + suffix, anchor: from + prefix.length, head: from + prefix.length };
  }
  return {
    from,
    to,
    insert: prefix + selected + suffix,
    anchor: from + prefix.length,
    head: to + prefix.length,
  };
}

/** Inserts the prefix at the start of the cursor's line; an existing one is not toggled. */
export function linePrefix(s: TextSelection, prefix: string): TextEdit {
  // lastIndexOf reads a negative start as 0, where a line break would count.
  const start = s.head === 0 ? 0 : s.doc.lastIndexOf('\n', s.head - 1) + 1;
  const cursor = start + prefix.length;
  return { from: start, to: start, insert: prefix, anchor: cursor, head: cursor };
}

/** Inserts text at the cursor and puts the cursor after it. */
export function insertAtCursor(s: TextSelection, text: string): TextEdit {
  const end = s.head + text.length;
  return { from: s.head, to: s.head, insert: text, anchor: end, head: end };
}

export const TABLE_TEMPLATE = '\n| 列 1 | 列 2 | 列 3 |\n| --- | --- | --- |\n|  |  |  |\n';
export const CODE_BLOCK = '\n```ts\n\n```\n';
export const DIVIDER = '\n---\n';

/** The table template, with the cursor inside the first empty body cell. */
export function insertTable(s: TextSelection): TextEdit {
  const cell = s.head + TABLE_TEMPLATE.indexOf('|  |  |  |') + 2;
  return { from: s.head, to: s.head, insert: TABLE_TEMPLATE, anchor: cell, head: cell };
}

/** Embed lines for stored image names, the cursor after the last one. */
export function insertEmbeds(s: TextSelection, names: string[]): TextEdit | null {
  if (names.length === 0) return null;
  return insertAtCursor(s, names.map((n) => `![[${n}]]\n`).join(''));
}

export function applyEdit(doc: string, edit: TextEdit): string {
  return doc.slice(0, edit.from) + edit.insert + doc.slice(edit.to);
}

export type FormatAction =
  | 'h1'
  | 'h2'
  | 'h3'
  | 'h4'
  | 'bold'
  | 'italic'
  | 'code'
  | 'quote'
  | 'bullet'
  | 'todo'
  | 'codeBlock'
  | 'table'
  | 'link'
  | 'divider';

export function formatEdit(action: FormatAction, s: TextSelection): TextEdit {
  switch (action) {
    case 'h1':
      return linePrefix(s, '# ');
    case 'h2':
      return linePrefix(s, '## ');
    case 'h3':
      return linePrefix(s, '### ');
    case 'h4':
      return linePrefix(s, '#### ');
    case 'bold':
      return wrap(s, '**', '**');
    case 'italic':
      return wrap(s, '*', '*');
    case 'code':
      return wrap(s, '`', '`');
    case 'quote':
      return linePrefix(s, '> ');
    case 'bullet':
      return linePrefix(s, '- ');
    case 'todo':
      return linePrefix(s, '- [ ] ');
    case 'codeBlock':
      return insertAtCursor(s, CODE_BLOCK);
    case 'table':
      return insertTable(s);
    case 'link':
      return wrap(s, '[', '](https://)');
    case 'divider':
      return insertAtCursor(s, DIVIDER);
  }
}
