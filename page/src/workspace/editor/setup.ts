// The CodeMirror configuration of the Markdown editor.
import { autocompletion, type CompletionContext, type CompletionResult } from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import { searchKeymap } from '@codemirror/search';
import { Compartment, EditorSelection, Prec, type Extension } from '@codemirror/state';
import { EditorView, ViewPlugin, keymap, lineNumbers, type ViewUpdate } from '@codemirror/view';
import { tags as t } from '@lezer/highlight';

import { findFrontMatter } from '../../render/frontMatter';
import { authoringExtensions } from './authoring';
import { formatEdit, type FormatAction, type TextEdit } from './textActions';

/** Applies a pure text edit as one transaction with its selection. */
export function applyTextEdit(view: EditorView, edit: TextEdit): void {
  view.dispatch({
    changes: { from: edit.from, to: edit.to, insert: edit.insert },
    selection: EditorSelection.single(edit.anchor, edit.head),
    scrollIntoView: true,
    userEvent: 'input',
  });
}

export function runFormat(view: EditorView, action: FormatAction): boolean {
  const sel = view.state.selection.main;
  applyTextEdit(view, formatEdit(action, { doc: view.state.doc.toString(), anchor: sel.anchor, head: sel.head }));
  return true;
}

// "![[" followed by a run of word characters, CJK ideographs, "." or "-".
const EMBED_BEFORE = /!\[\[[\w\u4e00-\u9fa5.-]*$/;

export function imageCompletion(names: () => readonly string[]) {
  return (ctx: CompletionContext): CompletionResult | null => {
    const match = ctx.matchBefore(EMBED_BEFORE);
    if (!match) return null;
    const list = names();
    if (list.length === 0) return null;
    return {
      from: match.from + 3,
      options: list.map((name) => ({ label: name, type: 'image', apply: name + ']]' })),
      validFor: /^[\w\u4e00-\u9fa5.-]*$/,
    };
  };
}

const editorTheme = EditorView.theme({
  '&': { height: '100%', fontSize: '13.5px', color: 'var(--text-1)', backgroundColor: 'transparent' },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': { fontFamily: 'var(--font-mono)', lineHeight: '1.8' },
  '.cm-content': { padding: '18px 24px 28px 20px', caretColor: 'var(--accent)' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--accent)', borderLeftWidth: '2px' },
  '.cm-gutters': {
    backgroundColor: 'transparent',
    border: 'none',
    color: 'var(--text-3)',
    fontSize: '12px',
    userSelect: 'none',
  },
  '.cm-gutterElement': { padding: '0 14px' },
  '.cm-lineNumbers .cm-gutterElement': { padding: '0 14px' },
  '.cm-activeLine': { backgroundColor: 'var(--accent-soft)', borderRadius: '4px' },
  '.cm-activeLineGutter': { backgroundColor: 'transparent', color: 'var(--accent)' },
  '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection':
    { backgroundColor: 'var(--accent-ring)' },
  '.cm-selectionMatch': { backgroundColor: 'var(--accent-soft)' },
  '.cm-tooltip': {
    backgroundColor: 'var(--surface-2)',
    border: '1px solid var(--line-strong)',
    borderRadius: 'var(--r-sm)',
    boxShadow: 'var(--shadow)',
    color: 'var(--text-1)',
  },
  '.cm-tooltip-autocomplete > ul > li[aria-selected]': {
    backgroundColor: 'var(--accent-soft)',
    color: 'var(--text-1)',
  },
  '.cm-panels': { backgroundColor: 'var(--surface-1)', color: 'var(--text-1)', borderColor: 'var(--line)' },
});

const highlight = HighlightStyle.define([
  { tag: t.heading1, fontWeight: '700', fontSize: '1.2em' },
  { tag: t.heading2, fontWeight: '700', fontSize: '1.1em' },
  { tag: [t.heading3, t.heading4, t.heading5, t.heading6], fontWeight: '700' },
  { tag: t.strong, fontWeight: '700' },
  { tag: t.emphasis, fontStyle: 'italic' },
  { tag: t.strikethrough, textDecoration: 'line-through', color: 'var(--text-3)' },
  { tag: [t.link, t.url, t.monospace], color: 'var(--accent-hi)' },
  { tag: t.quote, fontStyle: 'italic', color: 'var(--text-2)' },
  { tag: [t.contentSeparator, t.processingInstruction, t.labelName], color: 'var(--text-3)' },
  { tag: t.keyword, color: 'var(--syntax-keyword)' },
  { tag: [t.string, t.special(t.string)], color: 'var(--syntax-string)' },
  { tag: [t.number, t.bool, t.atom], color: 'var(--syntax-number)' },
  { tag: [t.comment, t.lineComment, t.blockComment], color: 'var(--syntax-comment)', fontStyle: 'italic' },
  { tag: [t.function(t.variableName), t.function(t.propertyName)], color: 'var(--syntax-function)' },
  { tag: [t.typeName, t.className], color: 'var(--syntax-type)' },
  { tag: [t.operator, t.bracket, t.punctuation], color: 'var(--syntax-operator)' },
  // A YAML header: its keys, and the fences around it.
  { tag: t.definition(t.propertyName), color: 'var(--syntax-function)' },
  { tag: t.meta, color: 'var(--text-3)' },
]);

const markdownSupport = markdown({ base: markdownLanguage, codeLanguages: languages, addKeymap: false });
const languageSlot = new Compartment();
// Markdown with a YAML header, once the YAML grammar has been loaded.
let loadingHeader: Promise<Extension> | null = null;

function loadHeaderLanguage(): Promise<Extension> {
  loadingHeader ??= import('@codemirror/lang-yaml').then(({ yamlFrontmatter }) =>
    yamlFrontmatter({ content: markdownSupport }),
  );
  return loadingHeader;
}

function hasHeader(view: EditorView): boolean {
  const doc = view.state.doc;
  if (!/^\uFEFF?---/.test(doc.sliceString(0, 4))) return false;
  return findFrontMatter(doc.sliceString(0, Math.min(doc.length, 64 * 1024))) !== null;
}

/**
 * Drafts that open with a YAML header show it highlighted as YAML; the
 * grammar is loaded the first time a draft has one. Others keep plain Markdown.
 */
const headerLanguage = ViewPlugin.define((view) => {
  const sync = () => {
    const want = hasHeader(view);
    const current = languageSlot.get(view.state);
    if (!want && current !== markdownSupport) {
      view.dispatch({ effects: languageSlot.reconfigure(markdownSupport) });
    } else if (want && current === markdownSupport) {
      void loadHeaderLanguage().then((ext) => {
        if (hasHeader(view) && languageSlot.get(view.state) === markdownSupport)
          view.dispatch({ effects: languageSlot.reconfigure(ext) });
      });
    }
  };
  queueMicrotask(sync);
  return {
    update(update: ViewUpdate) {
      // Only an edit near the top can add or remove a header.
      if (!update.docChanged) return;
      let top = false;
      update.changes.iterChangedRanges((fromA) => {
        if (fromA < 64 * 1024) top = true;
      });
      if (top) queueMicrotask(sync);
    },
  };
});

export interface EditorHooks {
  onDocChanged(update: ViewUpdate): void;
  imageNames(): readonly string[];
}

/** The extensions every draft's state is built with (one array, shared). */
export function editorExtensions(hooks: EditorHooks, extra: Extension[] = []): Extension[] {
  return [
    lineNumbers(),
    history(),
    Prec.highest(
      keymap.of([
        { key: 'Mod-b', run: (view) => runFormat(view, 'bold') },
        { key: 'Mod-i', run: (view) => runFormat(view, 'italic') },
      ]),
    ),
    keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap, indentWithTab]),
    EditorView.lineWrapping,
    languageSlot.of(markdownSupport),
    headerLanguage,
    authoringExtensions(),
    autocompletion({ override: [imageCompletion(hooks.imageNames)] }),
    editorTheme,
    syntaxHighlighting(highlight),
    EditorView.updateListener.of((update) => {
      if (update.docChanged) hooks.onDocChanged(update);
    }),
    ...extra,
  ];
}
