// The typing benchmark's baseline: CodeMirror alone, built from the project's
// own packages with the editor's own extensions (the Markdown language with
// code languages, history, key maps, wrapping, completion, theme and
// highlighting) and nothing around it. The benchmark sets its text and size.
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

import { editorExtensions } from '../../src/workspace/editor/setup';

const extensions = editorExtensions({ onDocChanged: () => {}, imageNames: () => [] });
const view = new EditorView({
  state: EditorState.create({ doc: '', extensions }),
  parent: document.getElementById('editor')!,
});

declare global {
  interface Window {
    /** Replaces the document (a fresh state, as the application shows a draft). */
    __bareSetText(text: string): void;
  }
}

window.__bareSetText = (text) => view.setState(EditorState.create({ doc: text, extensions }));
