// Chooses between the boot spinner, the onboarding card and the main view.
import { useEffect, useRef } from 'react';

import { Onboarding } from '../workspace/Onboarding';
import { createWorkspaceStore, installUnloadFlush, useWorkspace } from '../workspace/store';
import type { WorkspaceStore } from '../workspace/types';
import { MainView } from './MainView';
import { showStatus } from '../platform/status';
import { StatusLine } from './StatusLine';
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

export function BootScreen() {
  return (
    <div className="boot" role="status">
      <div className="spinner" />
      <div>正在打开工作区…</div>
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
  if (state.status === 'booting') screen = <BootScreen />;
  else if (state.status !== 'ready' || !state.dir) screen = <Onboarding store={store} state={state} />;
  else screen = <MainView key={state.dir} store={store} state={state} />;

  return (
    <>
      {screen}
      <StatusLine />
    </>
  );
}
