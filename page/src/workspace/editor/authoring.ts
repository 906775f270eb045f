// The editor's authoring behaviour, as one extension list: Markdown Enter and
// Backspace and fences typed by hand.
import { Prec, type Extension } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';

import { closingFence, markdownBackspace, markdownEnter } from './blockKeys';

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
  ];
}
