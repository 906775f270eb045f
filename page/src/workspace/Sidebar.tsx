// The workspace sidebar: the folder as it lies on disk, with opening,
// creating, renaming, moving, deleting, revealing and image clean-up.
//
// Props (all required):
//   store        the workspace store; every change goes through it
//   state        the store's current snapshot (from useWorkspace)
//   activeId     id of the draft shown in the editor, or null
//   onOpenDraft  make a draft the active one (the shell sets prefs.activeId)
//   onJump       ask the editor to put the cursor on a 0-based line of the
//                active draft; called right after onOpenDraft when the
//                referring line lies in another draft
//   onImport     open the web-import dialog for a folder ("" is the root);
//                without it the import button and menu item are not shown
// Notices go to showStatus, confirmations to confirmAction.
import { Broom, CaretDown, FilePlus, FolderPlus, FolderSimple, LinkSimple } from '@phosphor-icons/react';
import {
  memo,
  useCallback,
  useDeferredValue,
  useEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type MouseEvent,
} from 'react';

import { errorText } from '../platform/bridge';
import { confirmAction } from '../platform/external';
import { showStatus } from '../platform/status';
import { collectImageRefs, isUnreferenced, locateImage, unreferencedImages } from './imageRefs';
import { folderLabel, isAtOrBelow, isImagePath, lastSegment, remapPaths } from './paths';
import { ancestorsOf, dropFolderFor, isNoopDrop, menuFolderFor, visibleRows } from './treeView';
import type { DraftDto, EntryDto, WorkspaceState, WorkspaceStore } from './types';
import './sidebar.css';
import { Row, kindOf } from './sidebar/Row';
import { RenameBox } from './sidebar/RenameBox';
import { ROW_HEIGHT, useRowWindow } from './sidebar/rowWindow';
import { ContextMenu } from './sidebar/ContextMenu';
import type { MenuItem, MenuState } from './sidebar/ContextMenu';

export interface SidebarProps {
  store: WorkspaceStore;
  state: WorkspaceState;
  activeId: string | null;
  onOpenDraft(id: string): void;
  onJump(line: number): void;
  onImport?(folder: string): void;
}

/** The command's own message, or the fallback when it has none. */
function failText(err: unknown, fallback: string): string {
  const text = err === undefined || err === null ? '' : errorText(err);
  return text.trim() === '' ? fallback : text;
}
// ---- the sidebar ----------------------------------------------------------------

const NOT_SCANNED: readonly DraftDto[] = [];

// Memoised: the frame re-renders for the saving mark and its dialogs, the tree only when its data changed.
export const Sidebar = memo(function Sidebar(props: SidebarProps) {
  const { store, state, activeId, onOpenDraft, onJump, onImport } = props;
  const [now] = useState(() => Date.now());
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set(ancestorsOf(activeId)));
  const [renaming, setRenaming] = useState<string | null>(null);
  const [dragPath, setDragPath] = useState<string | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  // After a drag the pointer may rest on a row that never saw it leave or
  // enter; hover buttons wait for the pointer to really move.
  const [afterDrag, setAfterDrag] = useState(false);

  // The open draft's folders are always shown.
  useEffect(() => {
    const up = ancestorsOf(activeId);
    if (up.length === 0) return;
    setExpanded((prev) => (up.every((p) => prev.has(p)) ? prev : new Set([...prev, ...up])));
  }, [activeId]);

  const rows = useMemo(() => visibleRows(state.tree, expanded), [state.tree, expanded]);
  const treeRef = useRef<HTMLDivElement>(null);
  const shown = useRowWindow(treeRef, rows.length);
  const draftsById = useMemo(() => new Map(state.drafts.map((d) => [d.id, d])), [state.drafts]);
  // Scanning every draft for image references waits until the workspace has
  // shown (it is a background render after the first); until then no image is
  // called unreferenced.
  const refDrafts = useDeferredValue(state.drafts, NOT_SCANNED);
  const refsKnown = refDrafts !== NOT_SCANNED;
  const refs = useMemo(() => collectImageRefs(refDrafts), [refDrafts]);
  const unreferenced = useMemo(
    () => (refsKnown ? unreferencedImages(state.images, refs) : []),
    [refsKnown, state.images, refs],
  );

  const expand = (paths: string[]) =>
    setExpanded((prev) => (paths.every((p) => prev.has(p)) ? prev : new Set([...prev, ...paths])));

  const toggle = (path: string) =>
    setExpanded((prev) => {
      const next = new Set(prev);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });

  /** After a rename or move: the active draft and expanded folders follow. */
  const follow = (from: string, to: string) => {
    if (from === to) return;
    if (activeId && isAtOrBelow(activeId, from)) onOpenDraft(remapPaths(activeId, from, to));
    setExpanded((prev) => new Set([...prev].map((p) => remapPaths(p, from, to))));
  };

  const locate = (path: string) => {
    const name = lastSegment(path);
    const found = locateImage(path, state.drafts, activeId);
    if (!found) {
      showStatus(`「${name}」还没有被任何草稿引用`);
      return;
    }
    if (found.draftId !== activeId) {
      onOpenDraft(found.draftId);
      showStatus(`已跳到「${draftsById.get(found.draftId)?.name ?? found.draftId}」`);
    }
    onJump(found.line);
  };

  const reveal = (path: string) => {
    store.revealEntry(path).catch((err) => showStatus(failText(err, '打开失败')));
  };

  const newDraft = async (folder: string) => {
    try {
      const dto = await store.newDraft(`草稿 ${state.drafts.length + 1}`, '', folder);
      if (!dto) return;
      onOpenDraft(dto.id);
      showStatus(`已新建「${dto.name}」`);
    } catch (err) {
      showStatus(failText(err, '新建失败'));
    }
  };

  const newFolder = async (folder: string) => {
    try {
      const path = await store.newFolder('新文件夹', folder);
      if (path === null) return;
      expand(ancestorsOf(path));
      showStatus(`已新建文件夹「${lastSegment(path)}」`);
    } catch (err) {
      showStatus(failText(err, '新建文件夹失败'));
    }
  };

  const rename = async (path: string, text: string) => {
    setRenaming(null);
    const name = text.trim();
    if (name === '') return;
    try {
      const to = await store.renameEntry(path, name);
      if (to !== null) follow(path, to);
    } catch (err) {
      showStatus(failText(err, '改名失败'));
    }
  };

  const move = async (path: string, folder: string) => {
    if (isNoopDrop(path, folder)) return;
    try {
      const to = await store.moveEntry(path, folder);
      if (to === null) return;
      follow(path, to);
      expand([...ancestorsOf(to)]);
    } catch (err) {
      showStatus(failText(err, '移动失败'));
    }
  };

  const remove = async (entry: EntryDto) => {
    const kind = kindOf(entry);
    let question: string;
    if (kind === 'folder') question = `删除文件夹「${entry.name}」？里面的东西会一起删掉。`;
    else if (kind === 'image' && !isUnreferenced(entry.path, refs))
      question = `「${entry.name}」还被正文引用，删除后那里会变成占位提示。仍要删除？`;
    else question = `删除「${entry.name}」？文件会从工作区里删掉。`;
    if (!(await confirmAction(question, '删除'))) return;
    try {
      const wasActive = activeId !== null && isAtOrBelow(activeId, entry.path);
      await store.removeEntry(entry.path);
      if (wasActive) {
        const rest = store.getState().drafts;
        if (rest.length > 0) onOpenDraft(rest[0].id);
        else {
          const dto = await store.newDraft('未命名草稿');
          if (dto) onOpenDraft(dto.id);
        }
      }
      showStatus(`「${entry.name}」已移到废纸篓`);
    } catch (err) {
      showStatus(failText(err, '删除失败'));
    }
  };

  const cleanUp = async () => {
    const list = unreferenced;
    if (list.length === 0) {
      showStatus('没有未引用的图片');
      return;
    }
    if (!(await confirmAction(`删除 ${list.length} 张未被任何草稿引用的图片？`, '删除'))) return;
    const results = await Promise.allSettled(list.map((path) => store.removeEntry(path)));
    const failed = results.filter((r) => r.status === 'rejected').length;
    if (failed > 0) showStatus(`${list.length - failed} 张图片已移到废纸篓，${failed} 张没能移走`);
    else showStatus(`${list.length} 张未引用图片已移到废纸篓`);
  };

  const chooseVault = () => {
    store.chooseVault().catch((err) => showStatus(failText(err, '打开失败')));
  };

  const activate = (entry: EntryDto) => {
    switch (kindOf(entry)) {
      case 'folder':
        toggle(entry.path);
        break;
      case 'draft':
        onOpenDraft(entry.path);
        break;
      case 'image':
        locate(entry.path);
        break;
      default:
        reveal(entry.path);
    }
  };

  const openMenu = (event: MouseEvent, entry: EntryDto | null) => {
    event.preventDefault();
    event.stopPropagation();
    setMenu({ x: event.clientX, y: event.clientY, entry });
  };

  const closeMenu = useCallback(() => setMenu(null), []);

  const menuItems = (m: MenuState): (MenuItem | null)[] => {
    const folder = menuFolderFor(m.entry);
    const items: (MenuItem | null)[] = [
      { label: '新建草稿', run: () => void newDraft(folder) },
      { label: '新建文件夹', run: () => void newFolder(folder) },
    ];
    if (onImport) items.push({ label: '从链接导入', run: () => onImport(folder) });
    const entry = m.entry;
    if (entry) {
      items.push(
        null,
        { label: '重命名', run: () => setRenaming(entry.path) },
        { label: '在文件管理器中显示', run: () => reveal(entry.path) },
        { label: '删除', run: () => void remove(entry), danger: true },
      );
    }
    return items;
  };

  const endDrag = () => {
    setDragPath(null);
    setDropTarget(null);
  };

  const onDragStart = (event: DragEvent, entry: EntryDto) => {
    event.dataTransfer.setData('text/plain', entry.path);
    event.dataTransfer.effectAllowed = 'move';
    setDragPath(entry.path);
    setAfterDrag(true);
  };

  const dragOver = (event: DragEvent, target: string) => {
    if (dragPath === null) return;
    event.preventDefault();
    event.stopPropagation();
    event.dataTransfer.dropEffect = 'move';
    if (dropTarget !== target) setDropTarget(target);
  };

  const drop = (event: DragEvent, target: string) => {
    if (dragPath === null) return;
    event.preventDefault();
    event.stopPropagation();
    const path = dragPath;
    endDrag();
    void move(path, target);
  };

  const label = folderLabel(state.dir) || '工作区';

  return (
    <div className="sidebar">
      <header className="sb-head">
        <button
          type="button"
          className="sb-vault"
          title={`当前工作区：${state.dir ?? ''}\n点击换一个文件夹`}
          aria-label="切换工作区"
          onClick={chooseVault}
        >
          <FolderSimple size={15} weight="duotone" />
          <span className="sb-vault-name">{label}</span>
          <CaretDown size={10} weight="bold" />
        </button>
        <div className="sb-tools">
          <button type="button" title="新建草稿" aria-label="新建草稿" onClick={() => void newDraft('')}>
            <FilePlus size={16} />
          </button>
          <button type="button" title="新建文件夹" aria-label="新建文件夹" onClick={() => void newFolder('')}>
            <FolderPlus size={16} />
          </button>
          {onImport && (
            <button
              type="button"
              title="从链接导入：把一个网页转成草稿"
              aria-label="从链接导入"
              onClick={() => onImport('')}
            >
              <LinkSimple size={16} />
            </button>
          )}
        </div>
      </header>

      <div
        ref={treeRef}
        className={`sb-tree${dropTarget === '' ? ' is-drop-target' : ''}${afterDrag ? ' is-after-drag' : ''}`}
        role="tree"
        onMouseMove={() => {
          if (afterDrag && dragPath === null) setAfterDrag(false);
        }}
        onContextMenu={(event) => openMenu(event, null)}
        onDragOver={(event) => dragOver(event, '')}
        onDrop={(event) => drop(event, '')}
      >
        {state.tree.length === 0 && (
          <p className="sb-empty">这个文件夹还是空的。新建一篇草稿，或者直接把 .md 拷进来。</p>
        )}
        {shown.start > 0 && <div style={{ height: shown.start * ROW_HEIGHT }} aria-hidden="true" />}
        {rows
          .slice(shown.start, shown.end)
          .map(({ entry, depth }) =>
            renaming === entry.path ? (
              <RenameBox
                key={entry.path}
                entry={entry}
                depth={depth}
                onCommit={(text) => void rename(entry.path, text)}
                onCancel={() => setRenaming(null)}
              />
            ) : (
              <Row
                key={entry.path}
                entry={entry}
                depth={depth}
                expanded={expanded.has(entry.path)}
                active={entry.path === activeId}
                draft={draftsById.get(entry.path)}
                image={state.images[entry.path]}
                unreferenced={refsKnown && isImagePath(entry.path) && isUnreferenced(entry.path, refs)}
                dragging={entry.path === dragPath}
                dropTarget={entry.isDir && entry.path === dropTarget}
                quiet={menu !== null}
                now={now}
                onActivate={activate}
                onRename={(e) => setRenaming(e.path)}
                onDelete={(e) => void remove(e)}
                onMenu={openMenu}
                onDragStart={onDragStart}
                onDragOver={(event, e) => dragOver(event, dropFolderFor(e))}
                onDrop={(event, e) => drop(event, dropFolderFor(e))}
                onDragEnd={endDrag}
              />
            ),
          )}
        {shown.end < rows.length && (
          <div style={{ height: (rows.length - shown.end) * ROW_HEIGHT }} aria-hidden="true" />
        )}
      </div>

      {unreferenced.length > 0 && (
        <button type="button" className="sb-cleanup" onClick={() => void cleanUp()}>
          <Broom size={14} />
          清理 {unreferenced.length} 张未引用图片
        </button>
      )}

      {menu && <ContextMenu menu={menu} items={menuItems(menu)} onClose={closeMenu} />}
    </div>
  );
});
