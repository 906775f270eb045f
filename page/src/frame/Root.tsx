// Chooses between the frame shown while a workspace opens, the onboarding card
// and the main view.
import { useEffect, useRef, useState } from 'react';

import { Onboarding } from '../workspace/Onboarding';
import { createWorkspaceStore, installUnloadFlush, useWorkspace } from '../workspace/store';
import type { WorkspaceStore } from '../workspace/types';
import { MainView } from './MainView';
import { showStatus } from '../platform/status';
import { StatusLine } from './StatusLine';
import { BrandMark } from './Toolbar';
import { initialEditorWidth } from './splitter';
import './frame.css';

let appStore: WorkspaceStore | null = null;

/** The page's one workspace store, created (and booted) on first use. */
export function workspaceStore(): WorkspaceStore {
  if (!appStore) {
    appStore = createWorkspaceStore();
    installUnloadFlush(appStore as Parameters<typeof installUnloadFlush>[0]);
  }
  return appStore;
}

/** How long an opening may take before the frame says it is still opening. */
export const OPENING_NOTE_MS = 600;

/**
 * The window's frame (toolbar, sidebar, editor and preview panes, empty) shown
 * at once while a workspace opens; the content follows. A workspace that
 * takes longer than a moment gets a quiet line saying so.
 */
export function OpeningFrame() {
  const [slow, setSlow] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setSlow(true), OPENING_NOTE_MS);
    return () => clearTimeout(timer);
  }, []);
  return (
    <div className="main-view is-opening" aria-busy="true">
      <header className="toolbar" data-drag-region>
        <div className="brand">
          <BrandMark />
          <span className="brand-name">PellEditor</span>
        </div>
      </header>
      <div className="workspace-row">
        <aside className="sidebar-slot">
          <div className="sidebar" />
        </aside>
        <div className="split-area mode-split">
          <section
            className="editor-pane editor-empty"
            style={{ flexBasis: `${initialEditorWidth(window.innerWidth - 264)}%` }}
          />
          <section className="preview-pane" />
        </div>
      </div>
      {slow && (
        <div className="opening-line" role="status">
          <span className="spinner" aria-hidden="true" />
          正在打开工作区…
        </div>
      )}
    </div>
  );
}

export function Root(props: { store?: WorkspaceStore }) {
  const store = props.store ?? workspaceStore();
  const state = useWorkspace(store);

  // Every error the store reports goes to the status line, a repeat of the
  // same message too (a save that keeps failing must not go quiet).
  const lastSeq = useRef(state.errorSeq);
  useEffect(() => {
    if (state.error && state.errorSeq !== lastSeq.current) showStatus(state.error);
    lastSeq.current = state.errorSeq;
  }, [state.error, state.errorSeq]);

  let screen;
  if (state.status === 'booting') screen = <OpeningFrame />;
  else if (state.status !== 'ready' || !state.dir) screen = <Onboarding store={store} state={state} />;
  else screen = <MainView key={state.dir} store={store} state={state} />;

  return (
    <>
      {screen}
      <StatusLine />
    </>
  );
}
