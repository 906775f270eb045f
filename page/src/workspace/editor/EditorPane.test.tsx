// @vitest-environment jsdom
import { redo, undo } from '@codemirror/commands';
import { EditorView } from '@codemirror/view';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { createScrollSync } from '../scrollSync';
import { EditorPane, type EditorPaneProps } from './EditorPane';

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  // jsdom has no layout; CodeMirror only needs these to exist.
  const rect = () => ({ x: 0, y: 0, top: 0, left: 0, right: 0, bottom: 0, width: 0, height: 0, toJSON() {} });
  Range.prototype.getBoundingClientRect = rect as never;
  Range.prototype.getClientRects = (() => ({
    length: 0,
    item: () => null,
    [Symbol.iterator]: [][Symbol.iterator],
  })) as never;
});

let container: HTMLDivElement;
let root: Root;
let changes: { text: string; id: string }[];
const scrollSync = createScrollSync();

function props(over: Partial<EditorPaneProps>): EditorPaneProps {
  return {
    draftId: 'a.md',
    text: '',
    draftIds: ['a.md', 'b.md'],
    imageNames: [],
    scrollSync,
    jump: null,
    collapsed: false,
    width: 60,
    saving: false,
    onChange: (id, text) => changes.push({ text: text(), id }),
    onAddImage: () => undefined,
    ...over,
  };
}

function render(p: EditorPaneProps) {
  act(() => root.render(<EditorPane {...p} />));
}

function view(): EditorView {
  return EditorView.findFromDOM(container.querySelector('.cm-editor') as HTMLElement)!;
}

function type(text: string) {
  const v = view();
  const at = v.state.selection.main.head;
  act(() =>
    v.dispatch({
      changes: { from: at, insert: text },
      selection: { anchor: at + text.length },
      userEvent: 'input.type',
    }),
  );
}

beforeEach(() => {
  changes = [];
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

describe('EditorPane', () => {
  it('reports every change with the id of the shown draft', () => {
    render(props({ text: 'A' }));
    act(() => view().dispatch({ selection: { anchor: 1 } }));
    type('x');
    expect(changes).toEqual([{ text: 'Ax', id: 'a.md' }]);
  });

  it('keeps a separate undo history per draft', () => {
    let a = 'alpha';
    render(props({ text: a }));
    act(() => view().dispatch({ selection: { anchor: 5 } }));
    type('1');
    a = changes.at(-1)!.text;
    render(props({ text: a }));
    // Switch to b: undo there must not bring a's text in.
    render(props({ draftId: 'b.md', text: 'beta' }));
    expect(view().state.doc.toString()).toBe('beta');
    act(() => {
      undo(view());
    });
    expect(view().state.doc.toString()).toBe('beta');
    expect(changes.filter((c) => c.id === 'b.md')).toEqual([]);
    // Back to a: its own history still works.
    render(props({ draftId: 'a.md', text: a }));
    expect(view().state.doc.toString()).toBe('alpha1');
    act(() => {
      undo(view());
    });
    expect(view().state.doc.toString()).toBe('alpha');
    expect(changes.at(-1)).toEqual({ text: 'alpha', id: 'a.md' });
  });

  it('replaces the text from disk without echo, clamps the selection and resets the history', () => {
    render(props({ text: 'hello world' }));
    act(() => view().dispatch({ selection: { anchor: 11 } }));
    type('!');
    render(props({ text: 'hello world!' }));
    changes = [];
    render(props({ text: 'bye' }));
    expect(view().state.doc.toString()).toBe('bye');
    expect(view().state.selection.main.head).toBe(3);
    expect(changes).toEqual([]);
    act(() => {
      undo(view());
      redo(view());
    });
    expect(view().state.doc.toString()).toBe('bye');
  });

  it('keeps the cursor after a reload from disk when it still fits', () => {
    render(props({ text: 'line one\nline two' }));
    act(() => view().dispatch({ selection: { anchor: 4 } }));
    render(props({ text: 'line one\nline two\nline three' }));
    expect(view().state.selection.main.head).toBe(4);
  });

  it('follows a rename of the shown draft without losing its history', () => {
    render(props({ text: 'x' }));
    act(() => view().dispatch({ selection: { anchor: 1 } }));
    type('y');
    render(props({ text: 'xy' }));
    render(props({ draftId: 'f/a.md', text: 'xy', draftIds: ['f/a.md', 'b.md'] }));
    act(() => {
      undo(view());
    });
    expect(changes.at(-1)).toEqual({ text: 'x', id: 'f/a.md' });
  });

  it('wraps the selection with Mod-b and keeps the word selected', () => {
    render(props({ text: 'say hi' }));
    const v = view();
    act(() => v.dispatch({ selection: { anchor: 4, head: 6 } }));
    act(() => {
      v.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: 'b', ctrlKey: true, bubbles: true }));
    });
    expect(v.state.doc.toString()).toBe('say **hi**');
    const sel = v.state.selection.main;
    expect(v.state.sliceDoc(sel.from, sel.to)).toBe('hi');
  });

  it('formats from the toolbar: table template with the cursor in the first cell', () => {
    render(props({ text: '' }));
    const button = container.querySelector('button[title="表格"]') as HTMLButtonElement;
    act(() => button.click());
    const v = view();
    expect(v.state.doc.toString()).toBe('\n| 列 1 | 列 2 | 列 3 |\n| --- | --- | --- |\n|  |  |  |\n');
    const head = v.state.selection.main.head;
    expect(v.state.doc.lineAt(head).number).toBe(4);
    expect(head - v.state.doc.line(4).from).toBe(2);
  });

  it('shows counters, the warning band and the breadcrumb', () => {
    render(props({ draftId: '系列/第一篇.md', draftIds: ['系列/第一篇.md'], text: '字'.repeat(18000) }));
    const count = container.querySelector('.editor-count') as HTMLElement;
    expect(count.textContent).toBe('18000 字');
    expect(count.title).toBe('接近微信 2 万字上限');
    expect(container.querySelector('.editor-reading')?.textContent).toBe('约 45 分钟');
    expect([...container.querySelectorAll('.crumb')].map((c) => c.textContent)).toEqual(['系列', '第一篇']);
  });

  it('lists headings in the outline drawer, or the hint without any', () => {
    render(props({ text: '正文' }));
    const toggle = container.querySelector('.editor-outline-toggle') as HTMLButtonElement;
    act(() => toggle.click());
    expect(container.querySelector('.outline-empty')?.textContent).toBe('还没有标题。用 # 开一行，大纲就长出来了。');
    render(props({ text: '# 一\n## 二' }));
    expect([...container.querySelectorAll('.outline-item')].map((b) => b.textContent)).toEqual(['一', '二']);
  });

  it('puts images pasted before a draft switch into the draft they were pasted into', async () => {
    let finishSave!: () => void;
    const saved = new Promise<void>((ok) => (finishSave = ok));
    const stored: string[] = [];
    const onAddImage = (name: string) => {
      stored.push(name);
      return saved.then(() => 'images/' + name);
    };
    render(props({ text: 'A', onAddImage }));
    act(() => view().dispatch({ selection: { anchor: 1 } }));
    // A GIF is stored as read, so no image decoder is needed here.
    const gif = new File([new Uint8Array([71, 73, 70, 56, 57, 97])], 'pasted-in-a.gif', { type: 'image/gif' });
    const paste = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(paste, 'clipboardData', {
      value: { items: [{ kind: 'file', getAsFile: () => gif }] },
    });
    act(() => {
      view().contentDOM.dispatchEvent(paste);
    });
    await vi.waitFor(() => expect(stored).toEqual(['pasted-in-a.gif']));
    render(props({ draftId: 'b.md', text: 'B', onAddImage }));
    await act(async () => {
      finishSave();
      await saved;
    });
    await vi.waitFor(() => expect(changes.some((c) => c.id === 'a.md')).toBe(true));
    expect(changes).toEqual([{ id: 'a.md', text: 'A![[pasted-in-a.gif]]\n' }]);
    expect(view().state.doc.toString()).toBe('B');
    render(props({ draftId: 'a.md', text: changes[0].text, onAddImage }));
    expect(view().state.doc.toString()).toBe('A![[pasted-in-a.gif]]\n');
  });
});
