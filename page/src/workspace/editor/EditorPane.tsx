// The Markdown editor pane: header with breadcrumb and counters, formatting
// toolbar, CodeMirror view, outline drawer.
//
// Each draft keeps its own EditorState (and so its own undo history); switching
// drafts swaps states, so an undo can never pull one draft's text into another.
import { undo } from '@codemirror/commands';
import { EditorSelection, EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { ListDashes } from '@phosphor-icons/react';
import { useLayoutEffect, useMemo, useRef, useState, type Ref } from 'react';

import { inShell, invoke } from '../../platform/bridge';
import { intakeImages } from '../imageIntake';
import type { ScrollSync } from '../scrollSync';
import { bandTooltip, breadcrumb, countBand, countChars, readingMinutes } from './counters';
import { articleText } from '../../render/frontMatter';
import { FormatBar } from './FormatBar';
import { fileFromHostImage, isHostImage, mayHoldHostImage } from './hostPaste';
import { OutlineDrawer } from './OutlineDrawer';
import { pairRenamed } from './renames';
import { scrollState } from './scrollPosition';
import { applyTextEdit, editorExtensions, runFormat } from './setup';
import { insertEmbeds, type FormatAction } from './textActions';
import './editor.css';

export interface JumpRequest {
  /** 0-based line. */
  line: number;
  nonce: number;
}

export interface EditorPaneProps {
  draftId: string;
  text: string;
  /** Ids of every known draft; cached editor states of others are dropped. */
  draftIds: readonly string[];
  imageNames: readonly string[];
  scrollSync: ScrollSync;
  jump: JumpRequest | null;
  collapsed: boolean;
  /** Share of the split area in percent. */
  width: number;
  saving: boolean;
  /**
   * Every document change, with the id of the draft it happened in. `text`
   * reads that change's whole text: a key press costs no more than the call.
   */
  onChange(id: string, text: () => string): void;
  /** Stores one image; resolves to its relative path. */
  onAddImage(name: string, dataUrl: string): Promise<string | null> | void;
  paneRef?: Ref<HTMLDivElement>;
}

interface Cached {
  state: EditorState;
  scrollTop: number;
}

function clampedSelection(sel: { anchor: number; head: number } | undefined, length: number) {
  if (!sel) return undefined;
  return EditorSelection.single(Math.min(sel.anchor, length), Math.min(sel.head, length));
}

function imageFiles(list: Iterable<File>): File[] {
  return [...list].filter((f) => f.type.startsWith('image/'));
}

export function EditorPane(props: EditorPaneProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const extensionsRef = useRef<Extension[] | null>(null);
  const cacheRef = useRef(new Map<string, Cached>());
  const shownRef = useRef(props.draftId);
  const propsRef = useRef(props);
  propsRef.current = props;
  const [outlineOpen, setOutlineOpen] = useState(false);

  const freshState = (text: string, sel?: { anchor: number; head: number }) =>
    EditorState.create({
      doc: text,
      selection: clampedSelection(sel, text.length),
      extensions: extensionsRef.current!,
    });

  const publishScroll = () => {
    const view = viewRef.current;
    if (!view) return;
    const dom = view.scrollDOM;
    propsRef.current.scrollSync.publish(
      scrollState({
        scrollTop: dom.scrollTop,
        scrollHeight: dom.scrollHeight,
        clientHeight: dom.clientHeight,
        paddingTop: view.documentPadding.top,
        blockAt(h) {
          const block = view.lineBlockAtHeight(h);
          return { line: view.state.doc.lineAt(block.from).number - 1, top: block.top, height: block.height };
        },
      }),
    );
  };

  const takeImages = async (files: File[], id = shownRef.current) => {
    const { names } = await intakeImages(files, (name, dataUrl) => propsRef.current.onAddImage(name, dataUrl), {
      taken: propsRef.current.imageNames,
    });
    const view = viewRef.current;
    if (!view || names.length === 0) return;
    if (shownRef.current === id) {
      const sel = view.state.selection.main;
      const edit = insertEmbeds({ doc: view.state.doc.toString(), anchor: sel.anchor, head: sel.head }, names);
      if (edit) applyTextEdit(view, edit);
      return;
    }
    // The author switched drafts while the images were processed: the lines
    // go into the draft they were pasted into, at its kept cursor.
    const cached = cacheRef.current.get(id);
    if (!cached) return;
    const sel = cached.state.selection.main;
    const edit = insertEmbeds({ doc: cached.state.doc.toString(), anchor: sel.anchor, head: sel.head }, names);
    if (!edit) return;
    const state = cached.state.update({
      changes: { from: edit.from, to: edit.to, insert: edit.insert },
      selection: EditorSelection.single(edit.anchor, edit.head),
      userEvent: 'input',
    }).state;
    cacheRef.current.set(id, { ...cached, state });
    propsRef.current.onChange(id, () => state.doc.toString());
  };

  useLayoutEffect(() => {
    extensionsRef.current = editorExtensions(
      {
        onDocChanged: (update) => {
          const { state } = update;
          propsRef.current.onChange(shownRef.current, () => state.doc.toString());
        },
        imageNames: () => propsRef.current.imageNames,
      },
      [
        EditorView.domEventHandlers({
          paste(event, view) {
            const items = event.clipboardData?.items;
            const files = imageFiles(
              [...(items ?? [])]
                .filter((i) => i.kind === 'file')
                .flatMap((i) => {
                  const f = i.getAsFile();
                  return f ? [f] : [];
                }),
            );
            if (files.length === 0) {
              // The web view hands over no pasted image in the shell; the host reads it.
              const text = event.clipboardData?.getData('text/plain') ?? '';
              if (!inShell() || !mayHoldHostImage(text)) return false;
              event.preventDefault();
              const id = shownRef.current;
              void (async () => {
                const image = await invoke('clipboard_read_image');
                if (isHostImage(image)) return takeImages([fileFromHostImage(image)], id);
                if (text && shownRef.current === id) view.dispatch(view.state.replaceSelection(text));
              })().catch((err) => console.warn('图片处理失败', err));
              return true;
            }
            event.preventDefault();
            void takeImages(files).catch((err) => console.warn('图片处理失败', err));
            return true;
          },
          drop(event) {
            const files = imageFiles(event.dataTransfer?.files ?? []);
            if (files.length === 0) return false;
            event.preventDefault();
            void takeImages(files).catch((err) => console.warn('图片处理失败', err));
            return true;
          },
          dragover(event) {
            event.preventDefault();
            return false;
          },
        }),
      ],
    );
    const view = new EditorView({ state: freshState(propsRef.current.text), parent: hostRef.current! });
    viewRef.current = view;
    shownRef.current = propsRef.current.draftId;
    const onScroll = () => publishScroll();
    view.scrollDOM.addEventListener('scroll', onScroll, { passive: true });
    const frame = requestAnimationFrame(publishScroll);
    // A resized editor shows other lines at the same offset: tell the preview.
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => publishScroll());
    resized?.observe(view.scrollDOM);
    // A timer, not an animation frame: the web view may run none while unseen.
    const onWindowResize = () => setTimeout(publishScroll, 0);
    window.addEventListener('resize', onWindowResize);
    const cache = cacheRef.current;
    return () => {
      cancelAnimationFrame(frame);
      resized?.disconnect();
      window.removeEventListener('resize', onWindowResize);
      view.scrollDOM.removeEventListener('scroll', onScroll);
      view.destroy();
      viewRef.current = null;
      cache.clear();
    };
    // The view lives as long as the pane; props are read through propsRef.
  }, []);

  // Renames and moves: carry cached states (and the shown id) to the new paths.
  const prevIdsRef = useRef(props.draftIds);
  // Draft switches and text that changed outside the editor.
  const { draftId, text, draftIds } = props;
  useLayoutEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    const cache = cacheRef.current;
    if (prevIdsRef.current !== draftIds) {
      const pairs = pairRenamed(prevIdsRef.current, draftIds);
      prevIdsRef.current = draftIds;
      for (const [from, to] of pairs) {
        const entry = cache.get(from);
        cache.delete(from);
        if (entry) cache.set(to, entry);
      }
      const moved = pairs.get(shownRef.current);
      if (moved) shownRef.current = moved;
      for (const id of [...cache.keys()]) if (!draftIds.includes(id)) cache.delete(id);
    }
    if (draftId !== shownRef.current) {
      if (draftIds.includes(shownRef.current)) {
        cache.set(shownRef.current, { state: view.state, scrollTop: view.scrollDOM.scrollTop });
      }
      shownRef.current = draftId;
      const cached = cache.get(draftId);
      cache.delete(draftId);
      const reuse = cached !== undefined && cached.state.doc.toString() === text;
      view.setState(reuse ? cached.state : freshState(text, cached?.state.selection.main));
      view.scrollDOM.scrollTop = cached?.scrollTop ?? 0;
      publishScroll();
      return;
    }
    if (view.state.doc.length !== text.length || view.state.doc.toString() !== text) {
      // A version from disk: a fresh state, so undo cannot bring the replaced text back.
      const top = view.scrollDOM.scrollTop;
      const hadFocus = view.hasFocus;
      view.setState(freshState(text, view.state.selection.main));
      view.scrollDOM.scrollTop = top;
      if (hadFocus) view.focus();
      publishScroll();
    }
  }, [draftId, text, draftIds]);

  const jumpTo = (line: number) => {
    const view = viewRef.current;
    if (!view) return;
    const doc = view.state.doc;
    const pos = doc.line(Math.min(Math.max(1, line + 1), doc.lines)).from;
    view.dispatch({
      selection: EditorSelection.cursor(pos),
      effects: EditorView.scrollIntoView(pos, { y: 'center' }),
    });
    view.focus();
  };

  useLayoutEffect(() => {
    if (props.jump) jumpTo(props.jump.line);
    // Only a new request (new nonce) moves the cursor.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.jump?.nonce]);

  const onFormat = (action: FormatAction) => {
    const view = viewRef.current;
    if (!view) return;
    runFormat(view, action);
    view.focus();
  };

  const onUndo = () => {
    const view = viewRef.current;
    if (!view) return;
    undo(view);
    view.focus();
  };

  const count = useMemo(() => countChars(articleText(props.text)), [props.text]);
  const band = countBand(count);
  const crumbs = useMemo(() => breadcrumb(props.draftId), [props.draftId]);

  return (
    <section
      ref={props.paneRef}
      className={`editor-pane${props.collapsed ? ' is-collapsed' : ''}`}
      style={{ flexBasis: `${props.width}%` }}
      aria-hidden={props.collapsed || undefined}
    >
      <header className="editor-head">
        <div className="editor-crumbs" title={props.draftId}>
          {crumbs.map((c, i) => (
            <span key={i} className={i === crumbs.length - 1 ? 'crumb crumb-last' : 'crumb'}>
              {c}
            </span>
          ))}
          {props.saving && <span className="editor-saving">保存中</span>}
        </div>
        <div className="editor-meta">
          <button
            type="button"
            className={`editor-outline-toggle${outlineOpen ? ' is-on' : ''}`}
            aria-pressed={outlineOpen}
            onClick={() => setOutlineOpen((o) => !o)}
          >
            <ListDashes size={13} />
            大纲
          </button>
          <span className={`editor-count band-${band}`} title={bandTooltip(band)}>
            {count} 字
          </span>
          <span className="editor-reading" title="按每分钟 400 字估算">
            约 {readingMinutes(count)} 分钟
          </span>
        </div>
      </header>
      <FormatBar onFormat={onFormat} onUndo={onUndo} />
      <div className={outlineOpen ? 'editor-body has-outline' : 'editor-body'}>
        <div className="editor-host" ref={hostRef} />
        {outlineOpen && <OutlineDrawer text={props.text} onPick={jumpTo} />}
      </div>
    </section>
  );
}
