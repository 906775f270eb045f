// The editor's authoring behaviour, as one extension list: Markdown Enter and
// Backspace, fences typed by hand, and the search panel in Chinese.
import { Prec, type Extension } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';

import { closingFence, markdownBackspace, markdownEnter } from './blockKeys';
import { searchPanelLook } from './searchPanel';

export function authoringExtensions(): Extension[] {
  return [
    Prec.high(
      keymap.of([
        { key: 'Enter', run: markdownEnter },
        { key: 'Backspace', run: markdownBackspace },
      ]),
    ),
    EditorView.inputHandler.of((view, from, to, text) => {
      const spec = closingFence(view.state, from, to, text);
      if (!spec) return false;
      view.dispatch(spec);
      return true;
    }),
    searchPanelLook,
  ];
}
