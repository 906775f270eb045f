// The main view of one open workspace: toolbar, conflict bar, the workspace row
// (sidebar, editor, splitter, preview, agent panel) and the dialogs. Root keys
// it by the workspace folder, so all of this state starts fresh per folder.
import {
  Suspense,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from 'react';

import { ConflictBar } from '../workspace/ConflictBar';
import { EditorPane, type JumpRequest } from '../workspace/editor/EditorPane';
import { isNameTakenError } from '../workspace/imageIntake';
import { createScrollSync } from '../workspace/scrollSync';
import { Sidebar } from '../workspace/Sidebar';
import type { WorkspaceState, WorkspaceStore } from '../workspace/types';
import { errorText } from '../platform/bridge';
import { features, type ArticleContext, type PublishTarget, type ViewMode } from './features';
import { PreviewSlot } from './PreviewSlot';
import { lazyPart } from './lazyPart';
import { Splitter } from './Splitter';
import { initialEditorWidth } from './splitter';
import { showStatus } from '../platform/status';
import { benchMarkNow, benchMarkPainted, benchMarkShown } from '../platform/benchMarks';
import { Toolbar } from './Toolbar';
import { useTimedFlag } from './useTimedFlag';

const SAVING_MS = 700;

// Dialogs load when first opened.
const SettingsDialog = lazyPart(async () => (await import('./SettingsDialog')).SettingsDialog);
const CheatSheet = lazyPart(async () => (await import('./CheatSheet')).CheatSheet);

export interface DialogState {
  /** Folder to import into while the web-import dialog is open. */
  importFolder: string | null;
  publish: boolean;
  draftBox: boolean;
  settings: boolean;
  cheatSheet: boolean;
  update: boolean;
}

export const NO_DIALOGS: DialogState = {
  importFolder: null,
  publish: false,
  draftBox: false,
  settings: false,
  cheatSheet: false,
  update: false,
};

const noUpdates = { subscribe: () => () => {}, available: () => false };

function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

function activeDraft(state: WorkspaceState) {
  return state.drafts.find((d) => d.id === state.prefs.activeId) ?? state.drafts[0] ?? null;
}

export function MainView(props: { store: WorkspaceStore; state: WorkspaceState }) {
  const { store, state } = props;
  const draft = activeDraft(state);

  const [viewMode, setViewMode] = useState<ViewMode>('split');
  // Until the split area is measured, estimate it from the window (sidebar and paddings off).
  const [editorWidth, setEditorWidth] = useState(() => initialEditorWidth(window.innerWidth - 264));
  const [dragging, setDragging] = useState(false);
  const [saving, pingSaving] = useTimedFlag(SAVING_MS);
  const [dialogs, setDialogs] = useState<DialogState>(NO_DIALOGS);
  const [publishTarget, setPublishTarget] = useState<PublishTarget | null>(null);
  const [typesettingOpen, setTypesettingOpen] = useState(false);
  const [agentOpen, setAgentOpen] = useState(false);
  const [agentCreated, setAgentCreated] = useState(false);
  const [themeRequest, setThemeRequest] = useState(0);
  const [copying, setCopying] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [jump, setJump] = useState<JumpRequest | null>(null);
  const scrollSync = useMemo(() => createScrollSync(), []);
  const splitRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const width = splitRef.current?.getBoundingClientRect().width ?? 0;
    if (width > 0) setEditorWidth(initialEditorWidth(width));
  }, []);
  // Child effects have run by now: the editor exists and the preview holds the article.
  useEffect(() => {
    benchMarkNow('main-committed');
    benchMarkPainted('painted');
    benchMarkShown('shown');
  }, []);
  const updateSignal = features.update ?? noUpdates;
  const updateAvailable = useSyncExternalStore(updateSignal.subscribe, updateSignal.available, updateSignal.available);

  const idsKey = state.drafts.map((d) => d.id).join('\n');
  const draftIds = useMemo(() => (idsKey === '' ? [] : idsKey.split('\n')), [idsKey]);
  const imagesKey = Object.keys(state.images).join('\n');
  const imageNames = useMemo(
    () => [...new Set(imagesKey === '' ? [] : imagesKey.split('\n').map(baseName))],
    [imagesKey],
  );

  const ctx: ArticleContext = { store, state, draft };

  const open = (patch: Partial<DialogState>) => setDialogs((d) => ({ ...d, ...patch }));
  const closeTypesetting = useCallback(() => setTypesettingOpen(false), []);

  // A key press: the store keeps how to read the text, the saving mark restarts its timer.
  const onChange = useCallback(
    (id: string, text: () => string) => {
      store.editDraft(id, text);
      pingSaving();
    },
    [store, pingSaving],
  );

  const onAddImage = useCallback(
    (name: string, dataUrl: string) =>
      store.addImage(name, dataUrl).catch((err: unknown) => {
        // A taken name goes back to intake, which tries the next free one.
        if (isNameTakenError(err)) throw err;
        showStatus('图片保存失败');
        return null;
      }),
    [store],
  );

  const onOpenDraft = useCallback((id: string) => store.setPrefs({ activeId: id }), [store]);
  const onJump = useCallback((line: number) => setJump((j) => ({ line, nonce: (j?.nonce ?? 0) + 1 })), []);
  const onImport = useCallback((folder: string) => open({ importFolder: folder }), []);

  const runAction = async (run: (c: ArticleContext) => Promise<void>, setBusy: (b: boolean) => void) => {
    setBusy(true);
    try {
      // The text as typed up to this moment, even if the frame has not heard of it yet.
      const fresh = store.getState();
      await run({ store, state: fresh, draft: activeDraft(fresh) });
    } catch (err) {
      showStatus(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const toggleAgent = () => {
    setAgentCreated(true);
    setAgentOpen((o) => !o);
  };

  const { Typesetting, ImportDialog, PublishDialog, DraftBoxDialog, UpdateDialog, AgentPanel } = features;
  const copyArticle = features.copyArticle;
  const exportImage = features.exportImage;

  return (
    <div className="main-view">
      <Toolbar
        draftName={draft?.name ?? null}
        saving={saving}
        saveError={state.saveError}
        viewMode={viewMode}
        onViewMode={setViewMode}
        onSettings={() => open({ settings: true })}
        onCheatSheet={() => open({ cheatSheet: true })}
        update={UpdateDialog && updateAvailable ? { onOpen: () => open({ update: true }) } : undefined}
        typesetting={
          Typesetting
            ? {
                open: typesettingOpen,
                onToggle: () => setTypesettingOpen((o) => !o),
                onClose: closeTypesetting,
                popover: (
                  <Typesetting
                    {...ctx}
                    onClose={closeTypesetting}
                    onAgentTheme={
                      AgentPanel
                        ? () => {
                            setTypesettingOpen(false);
                            setAgentCreated(true);
                            setAgentOpen(true);
                            setThemeRequest((n) => n + 1);
                          }
                        : undefined
                    }
                  />
                ),
              }
            : undefined
        }
        agent={AgentPanel ? { open: agentOpen, onToggle: toggleAgent } : undefined}
        exportImage={
          exportImage ? { busy: exporting, onRun: () => void runAction(exportImage, setExporting) } : undefined
        }
        copy={copyArticle ? { busy: copying, onRun: () => void runAction(copyArticle, setCopying) } : undefined}
        draftBox={DraftBoxDialog ? { onOpen: () => open({ draftBox: true }) } : undefined}
        publish={
          PublishDialog
            ? {
                onOpen: () => {
                  setPublishTarget(null);
                  open({ publish: true });
                },
              }
            : undefined
        }
      />
      <ConflictBar
        conflicts={state.conflicts}
        drafts={state.drafts}
        onKeepMine={(id) => store.keepMine(id)}
        onTakeDisk={(id) => store.takeDisk(id)}
      />
      <div className="workspace-row">
        <aside className="sidebar-slot">
          <Sidebar
            store={store}
            state={state}
            activeId={draft?.id ?? null}
            onOpenDraft={onOpenDraft}
            onJump={onJump}
            onImport={features.ImportDialog ? onImport : undefined}
          />
        </aside>
        <div
          ref={splitRef}
          className={`split-area mode-${viewMode}${dragging ? ' is-dragging' : ''}`}
          data-editor-width={editorWidth}
        >
          {draft ? (
            <EditorPane
              draftId={draft.id}
              text={draft.content}
              draftIds={draftIds}
              imageNames={imageNames}
              scrollSync={scrollSync}
              jump={jump}
              collapsed={viewMode === 'preview'}
              width={editorWidth}
              saving={saving}
              onChange={onChange}
              onAddImage={onAddImage}
            />
          ) : (
            <section className="editor-pane editor-empty" style={{ flexBasis: `${editorWidth}%` }} />
          )}
          {viewMode === 'split' && <Splitter areaRef={splitRef} onWidth={setEditorWidth} onDragging={setDragging} />}
          {/* Preview pane slot: filled by features.Preview. */}
          <PreviewSlot {...ctx} scrollSync={scrollSync} resizeKey={`${viewMode}:${editorWidth}`} viewMode={viewMode} />
        </div>
        {AgentPanel && agentCreated && (
          <div className={`agent-slot${agentOpen ? '' : ' is-hidden'}`}>
            <Suspense fallback={null}>
              <AgentPanel {...ctx} open={agentOpen} onClose={() => setAgentOpen(false)} themeRequest={themeRequest} />
            </Suspense>
          </div>
        )}
      </div>

      <Suspense fallback={null}>
        {ImportDialog && dialogs.importFolder !== null && (
          <ImportDialog {...ctx} folder={dialogs.importFolder} onClose={() => open({ importFolder: null })} />
        )}
        {PublishDialog && dialogs.publish && (
          <PublishDialog
            {...ctx}
            target={publishTarget}
            onClose={() => {
              open({ publish: false });
              setPublishTarget(null);
            }}
            onOpenDraftBox={() => open({ publish: false, draftBox: true })}
            onOpenSettings={() => open({ publish: false, settings: true })}
            onClearTarget={() => setPublishTarget(null)}
          />
        )}
        {DraftBoxDialog && dialogs.draftBox && (
          <DraftBoxDialog
            onClose={() => open({ draftBox: false })}
            onUpdate={(target) => {
              setPublishTarget(target);
              open({ draftBox: false, publish: true });
            }}
            onOpenSettings={() => open({ draftBox: false, settings: true })}
          />
        )}
        {dialogs.settings && (
          <SettingsDialog
            onClose={() => open({ settings: false })}
            onOpenUpdate={() => open({ settings: false, update: true })}
          />
        )}
        {dialogs.cheatSheet && <CheatSheet onClose={() => open({ cheatSheet: false })} />}
        {UpdateDialog && dialogs.update && <UpdateDialog onClose={() => open({ update: false })} />}
      </Suspense>
    </div>
  );
}
