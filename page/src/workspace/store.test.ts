import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../platform/bridge';
import { SAMPLE_ARTICLE } from './sampleArticle';
import {
  AUTOSAVE_MS,
  EDIT_SETTLE_MS,
  createWorkspaceStore,
  installUnloadFlush,
  mergePrefs,
  type WorkspaceStoreApi,
} from './store';
import { installFakeHost, type FakeHost } from './testing/fakeHost';
import { DEFAULT_PREFS } from './types';
import { watchVault } from './watch';

const DIR = '/home/me/写作';
let host: FakeHost;
let store: WorkspaceStoreApi | null = null;

beforeEach(() => {
  host = installFakeHost();
});

afterEach(() => {
  store?.dispose();
  store = null;
  vi.useRealTimers();
  setTransport(null);
});

async function open(files: Record<string, string>, dir = DIR): Promise<WorkspaceStoreApi> {
  host.seed(dir, files);
  host.remembered = dir;
  store = createWorkspaceStore();
  await store.boot();
  expect(store.getState().status).toBe('ready');
  host.clearCalls();
  return store;
}

const draft = (s: WorkspaceStoreApi, id: string) => s.getState().drafts.find((d) => d.id === id);
const ids = (s: WorkspaceStoreApi) => s.getState().drafts.map((d) => d.id);

/** Sends a watcher notice and lets the batch run. */
async function notice(paths: string[]): Promise<void> {
  host.emit(paths);
  await vi.advanceTimersByTimeAsync(200);
}

describe('boot and opening', () => {
  it('goes to novault without a remembered workspace', async () => {
    store = createWorkspaceStore();
    await store.boot();
    expect(store.getState()).toMatchObject({ status: 'novault', dir: null, error: null });
  });

  it('goes to novault when recalling fails', async () => {
    host.failNext('vault_recall', '坏了');
    store = createWorkspaceStore();
    await store.boot();
    expect(store.getState().status).toBe('novault');
  });

  it('boots once however often boot is called', async () => {
    store = createWorkspaceStore();
    await Promise.all([store.boot(), store.boot()]);
    expect(host.callsOf('vault_recall')).toHaveLength(1);
  });

  it('opens the remembered workspace with drafts, images and complete preferences', async () => {
    host.prefs.set(DIR, { themeId: 'ink', activeId: 'b.md', extra: 1 });
    host.seed(DIR, { 'a.md': 'A', 'b.md': 'B', 'images/p.png': 'data:image/png;base64,AA==' });
    host.remembered = DIR;
    store = createWorkspaceStore();
    await store.boot();
    const s = store;
    const st = s.getState();
    expect(st.dir).toBe(DIR);
    expect(st.drafts.map((d) => d.id).sort()).toEqual(['a.md', 'b.md']);
    // An index of the images, never their bytes.
    expect(st.images).toEqual({ 'images/p.png': { size: 1, updatedAt: host.mtime(DIR, 'images/p.png') } });
    expect(host.callsOf('vault_open')).toHaveLength(1);
    expect(host.callsOf('vault_load')).toHaveLength(0);
    expect(host.callsOf('image_read')).toHaveLength(0);
    expect(st.prefs).toMatchObject({ ...DEFAULT_PREFS, themeId: 'ink', activeId: 'b.md' });
    expect(st.tree.map((e) => e.path)).toEqual(['images', 'a.md', 'b.md']);
    expect(host.remembered).toBe(DIR);
    expect(host.listenerCount()).toBe(1);
  });

  it('seeds an empty folder with the sample article', async () => {
    const s = await open({}, '/new');
    const st = s.getState();
    expect(st.drafts).toHaveLength(1);
    expect(st.drafts[0]).toMatchObject({ id: '未命名草稿.md', name: '未命名草稿', content: SAMPLE_ARTICLE });
    expect(host.read('/new', '未命名草稿.md')).toBe(SAMPLE_ARTICLE);
    expect(st.tree.map((e) => e.path)).toEqual(['未命名草稿.md']);
  });

  it('upgrades only untouched old samples', async () => {
    const s = await open({
      '未命名草稿.md': '# 周末做一顿番茄鸡蛋面\n\n旧内容',
      'x/未命名草稿.md': '# 2026 年设计趋势观察\n旧',
      'y/未命名草稿.md': '# 周末做一顿番茄鸡蛋面（我改过）\n',
      '别的.md': '# 周末做一顿番茄鸡蛋面\n',
    });
    expect(draft(s, '未命名草稿.md')?.content).toBe(SAMPLE_ARTICLE);
    expect(draft(s, 'x/未命名草稿.md')?.content).toBe(SAMPLE_ARTICLE);
    expect(host.read(DIR, 'x/未命名草稿.md')).toBe(SAMPLE_ARTICLE);
    expect(draft(s, 'x/未命名草稿.md')?.updatedAt).toBe(host.mtime(DIR, 'x/未命名草稿.md'));
    expect(draft(s, 'y/未命名草稿.md')?.content).toBe('# 周末做一顿番茄鸡蛋面（我改过）\n');
    expect(draft(s, '别的.md')?.content).toBe('# 周末做一顿番茄鸡蛋面\n');
  });

  it('opens anyway when upgrading an old sample fails', async () => {
    host.seed(DIR, { '未命名草稿.md': '# 2026 年设计趋势观察\n' });
    host.remembered = DIR;
    host.failNext('draft_write', '写不了 未命名草稿.md：只读');
    store = createWorkspaceStore();
    await store.boot();
    expect(store.getState().status).toBe('ready');
    expect(draft(store, '未命名草稿.md')?.content).toBe('# 2026 年设计趋势观察\n');
  });

  it('reports a failed load as error and keeps the rest', async () => {
    const s = await open({ 'a.md': 'A' });
    host.failNext('vault_open', '建不了工作区目录：Permission denied');
    await s.openVault('/nope');
    expect(s.getState()).toMatchObject({ status: 'error', error: '建不了工作区目录：Permission denied', dir: DIR });
    expect(ids(s)).toEqual(['a.md']);
  });

  it('chooses a folder through the picker', async () => {
    store = createWorkspaceStore();
    await store.boot();
    host.pickResult = '/picked';
    await store.chooseVault();
    expect(host.callsOf('plugin:dialog|open')[0].args).toEqual({
      title: '选择工作区文件夹',
      directory: true,
      multiple: false,
    });
    expect(store.getState()).toMatchObject({ status: 'ready', dir: '/picked' });
  });

  it('stays put when the picker is cancelled', async () => {
    store = createWorkspaceStore();
    await store.boot();
    await store.chooseVault();
    expect(store.getState().status).toBe('novault');
  });

  it('does nothing without a workspace', async () => {
    store = createWorkspaceStore();
    await store.boot();
    expect(await store.newDraft('x')).toBeNull();
    expect(await store.newFolder('x')).toBeNull();
    expect(await store.addImage('a.png', 'data:image/png;base64,AA==')).toBeNull();
    store.setPrefs({ themeId: 'x' });
    expect(store.getState().prefs).toEqual(DEFAULT_PREFS);
    expect(host.calls.map((c) => c.name)).toEqual(['launch_target', 'vault_recall']);
  });

  it('opens a file from outside in its folder for this session without remembering it', async () => {
    host.seed('/home/me/Downloads', { 'README.md': '# 读我' });
    host.prefs.set('/home/me/Downloads', { activeId: 'README.md' });
    host.remembered = DIR;
    host.launched = { dir: '/home/me/Downloads', draftId: 'README.md' };
    store = createWorkspaceStore();
    await store.boot();
    expect(store.getState()).toMatchObject({ status: 'ready', dir: '/home/me/Downloads' });
    expect(store.getState().prefs.activeId).toBe('README.md');
    expect(host.callsOf('vault_recall')).toHaveLength(0);
    expect(host.callsOf('vault_remember')).toHaveLength(0);
    expect(host.remembered).toBe(DIR);
    // A folder the author then chooses is remembered as always.
    host.pickResult = '/picked';
    await store.chooseVault();
    expect(host.remembered).toBe('/picked');
  });

  it('falls back to the remembered workspace when the launch question fails', async () => {
    host.seed(DIR, { 'a.md': 'A' });
    host.remembered = DIR;
    host.failNext('launch_target', '坏了');
    store = createWorkspaceStore();
    await store.boot();
    expect(store.getState()).toMatchObject({ status: 'ready', dir: DIR });
  });

  it('publishes a new snapshot object on every change', async () => {
    const s = await open({ 'a.md': 'A' });
    const before = s.getState();
    const seen: unknown[] = [];
    s.subscribe(() => seen.push(s.getState()));
    s.setDraftContent('a.md', 'AB');
    expect(s.getState()).not.toBe(before);
    expect(before.drafts[0].content).toBe('A');
    expect(seen).toHaveLength(1);
  });
});

describe('autosave', () => {
  it('saves nothing until 600 ms after the last keystroke, then once per dirty draft', async () => {
    vi.useFakeTimers();
    const s = await open({ 'a.md': 'A', 'b.md': 'B', 'c.md': 'C' });
    for (let i = 1; i <= 5; i++) {
      s.setDraftContent('a.md', 'A' + 'x'.repeat(i));
      await vi.advanceTimersByTimeAsync(400);
    }
    s.setDraftContent('b.md', 'B2');
    await vi.advanceTimersByTimeAsync(599);
    expect(host.callsOf('draft_write')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(
      host
        .callsOf('draft_write')
        .map((c) => c.args.id)
        .sort(),
    ).toEqual(['a.md', 'b.md']);
    expect(host.read(DIR, 'a.md')).toBe('Axxxxx');
    expect(host.read(DIR, 'b.md')).toBe('B2');
    expect(s.isDirty('a.md')).toBe(false);
    expect(draft(s, 'a.md')?.updatedAt).toBe(host.mtime(DIR, 'a.md'));
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.callsOf('draft_write')).toHaveLength(2);
  });

  it('takes editor edits at no cost per key: text read when needed, subscribers told once typing pauses', async () => {
    vi.useFakeTimers();
    const s = await open({ 'a.md': 'A', 'b.md': 'B' });
    let reads = 0;
    let heard = 0;
    const edited: string[] = [];
    const off = s.subscribe(() => heard++);
    const offEdits = s.subscribeEdits((id) => edited.push(id));
    let text = 'A';
    for (let i = 0; i < 10; i++) {
      text += i;
      const now = text;
      s.editDraft('a.md', () => {
        reads++;
        return now;
      });
      await vi.advanceTimersByTimeAsync(100);
    }
    // Ten keys 100 ms apart: nobody re-rendered, the text was never read, the preview heard of each.
    expect(heard).toBe(0);
    expect(reads).toBe(0);
    expect(edited).toEqual(Array(10).fill('a.md'));
    expect(s.isDirty('a.md')).toBe(true);
    // Whoever reads the state gets the newest text.
    expect(s.liveText('a.md')).toBe(text);
    expect(reads).toBe(1);
    await vi.advanceTimersByTimeAsync(EDIT_SETTLE_MS);
    expect(heard).toBe(1);
    expect(draft(s, 'a.md')?.content).toBe(text);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    expect(host.read(DIR, 'a.md')).toBe(text);
    expect(host.callsOf('draft_write')).toHaveLength(1);
    // An edit of another draft takes the pending one in first.
    s.editDraft('a.md', () => 'A-last');
    s.editDraft('b.md', () => 'B-new');
    await s.flush();
    expect(host.read(DIR, 'a.md')).toBe('A-last');
    expect(host.read(DIR, 'b.md')).toBe('B-new');
    off();
    offEdits();
  });

  it('reports every failed save, the same message again too, and marks the drafts unsaved until a save goes through', async () => {
    const s = await open({ 'a.md': 'A' });
    const seq0 = s.getState().errorSeq;
    for (const [i, text] of ['A1', 'A2'].entries()) {
      host.failNext('draft_write', '写不了 a.md：No space left on device');
      s.setDraftContent('a.md', text);
      await s.flush();
      expect(s.getState()).toMatchObject({
        error: '写不了 a.md：No space left on device',
        errorSeq: seq0 + i + 1,
        saveError: '写不了 a.md：No space left on device',
      });
      expect(s.isDirty('a.md')).toBe(true);
    }
    await s.flush();
    expect(host.read(DIR, 'a.md')).toBe('A2');
    expect(s.getState().saveError).toBeNull();
    expect(s.getState().errorSeq).toBe(seq0 + 2);
  });

  it('does not mark a draft dirty when the text did not change', async () => {
    const s = await open({ 'a.md': 'A' });
    s.setDraftContent('a.md', 'A');
    expect(s.isDirty('a.md')).toBe(false);
  });

  it('keeps text typed during a save dirty for the next save', async () => {
    const s = await open({ 'a.md': 'A' });
    s.setDraftContent('a.md', 'one');
    const release = host.hold('draft_write');
    const saving = s.flush();
    await Promise.resolve();
    await Promise.resolve();
    s.setDraftContent('a.md', 'two');
    release();
    await saving;
    expect(s.isDirty('a.md')).toBe(true);
    await s.flush();
    expect(host.read(DIR, 'a.md')).toBe('two');
    expect(s.isDirty('a.md')).toBe(false);
  });

  it('keeps a draft dirty and reports the error when saving fails', async () => {
    const s = await open({ 'a.md': 'A' });
    s.setDraftContent('a.md', 'AB');
    host.failNext('draft_write', '写不了 a.md：磁盘满了');
    await s.flush();
    expect(s.getState().error).toBe('写不了 a.md：磁盘满了');
    expect(s.isDirty('a.md')).toBe(true);
    await s.flush();
    expect(host.read(DIR, 'a.md')).toBe('AB');
  });

  it('saves on page unload', async () => {
    const s = await open({ 'a.md': 'A' });
    const target = new EventTarget();
    const remove = installUnloadFlush(s, target as unknown as Window);
    s.setDraftContent('a.md', 'bye');
    target.dispatchEvent(new Event('pagehide'));
    await s.flush();
    expect(host.read(DIR, 'a.md')).toBe('bye');
    remove();
  });
});

describe('conflicts', () => {
  async function conflicted() {
    const s = await open({ 'a.md': 'A' });
    s.setDraftContent('a.md', 'mine');
    host.writeOutside(DIR, 'a.md', 'theirs');
    await s.flush();
    return s;
  }

  it('records a conflict and keeps the page text when the file changed on disk', async () => {
    const s = await conflicted();
    expect(s.getState().conflicts['a.md']).toEqual({
      id: 'a.md',
      diskContent: 'theirs',
      diskUpdatedAt: host.mtime(DIR, 'a.md'),
    });
    expect(draft(s, 'a.md')?.content).toBe('mine');
    expect(host.read(DIR, 'a.md')).toBe('theirs');
    expect(s.isDirty('a.md')).toBe(true);
  });

  it('keep-mine saves the page text and the conflict does not come back', async () => {
    vi.useFakeTimers();
    const s = await conflicted();
    s.keepMine('a.md');
    expect(s.getState().conflicts).toEqual({});
    await vi.advanceTimersByTimeAsync(600);
    expect(host.read(DIR, 'a.md')).toBe('mine');
    expect(s.isDirty('a.md')).toBe(false);
    await notice(['a.md']);
    await s.flush();
    expect(s.getState().conflicts).toEqual({});
    expect(host.callsOf('draft_read')).toHaveLength(0);
  });

  it('take-disk adopts the disk text and saves nothing', async () => {
    const s = await conflicted();
    s.takeDisk('a.md');
    expect(draft(s, 'a.md')).toMatchObject({ content: 'theirs', updatedAt: host.mtime(DIR, 'a.md') });
    expect(s.getState().conflicts).toEqual({});
    host.clearCalls();
    await s.flush();
    expect(host.callsOf('draft_write')).toHaveLength(0);
  });

  it('meets the same conflict on every flush until it is resolved', async () => {
    const s = await conflicted();
    await s.flush();
    expect(s.getState().conflicts['a.md']?.diskContent).toBe('theirs');
  });

  it('is no conflict when the disk already holds the page text', async () => {
    const s = await open({ 'a.md': 'A' });
    s.setDraftContent('a.md', 'same');
    host.writeOutside(DIR, 'a.md', 'same');
    await s.flush();
    expect(s.getState().conflicts).toEqual({});
    expect(s.isDirty('a.md')).toBe(false);
    expect(draft(s, 'a.md')?.updatedAt).toBe(host.mtime(DIR, 'a.md'));
  });
});

describe('disk changes', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it('recognises its own save within 1 ms and reads nothing', async () => {
    const s = await open({ 'a.md': 'A' });
    s.setDraftContent('a.md', 'AB');
    await vi.advanceTimersByTimeAsync(600);
    host.clearCalls();
    await notice(['a.md']);
    expect(host.callsOf('vault_tree')).toHaveLength(1);
    expect(host.callsOf('draft_read')).toHaveLength(0);
    expect(draft(s, 'a.md')?.content).toBe('AB');
  });

  it.each([
    [0.5, false],
    [1, false],
    [1.5, true],
  ])('a tree time %f ms away counts as an outside change: %s', async (delta, reread) => {
    await open({ 'a.md': 'A' });
    const ws = host.workspaces.get(DIR)!;
    ws.get('a.md')!.mtime += delta;
    await notice(['a.md']);
    expect(host.callsOf('draft_read')).toHaveLength(reread ? 1 : 0);
  });

  it('replaces a clean draft edited outside', async () => {
    const s = await open({ 'a.md': 'A', 'b.md': 'B' });
    const order = ids(s);
    const t = host.writeOutside(DIR, 'a.md', 'outside');
    await notice(['a.md']);
    expect(draft(s, 'a.md')).toMatchObject({ content: 'outside', updatedAt: t });
    expect(ids(s)).toEqual(order);
    expect(s.getState().conflicts).toEqual({});
  });

  it('raises a conflict for a dirty draft edited outside and keeps the page text', async () => {
    const s = await open({ 'a.md': 'A' });
    s.setDraftContent('a.md', 'mine');
    const t = host.writeOutside(DIR, 'a.md', 'outside');
    await notice(['a.md']);
    expect(s.getState().conflicts['a.md']).toEqual({ id: 'a.md', diskContent: 'outside', diskUpdatedAt: t });
    expect(draft(s, 'a.md')?.content).toBe('mine');
  });

  it('drops a draft deleted outside, with its dirty mark and conflict', async () => {
    const s = await open({ 'a.md': 'A', 'b.md': 'B' });
    s.setDraftContent('a.md', 'mine');
    host.writeOutside(DIR, 'a.md', 'outside');
    await notice(['a.md']);
    expect(s.getState().conflicts['a.md']).toBeDefined();
    host.removeOutside(DIR, 'a.md');
    await notice(['a.md']);
    expect(ids(s)).toEqual(['b.md']);
    expect(s.getState().conflicts).toEqual({});
    expect(s.isDirty('a.md')).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.has(DIR, 'a.md')).toBe(false);
  });

  it('adds a draft created outside at the front', async () => {
    const s = await open({ 'a.md': 'A' });
    host.writeOutside(DIR, 'notes/new.txt', 'hello');
    await notice(['notes/new.txt']);
    expect(ids(s)).toEqual(['notes/new.txt', 'a.md']);
    expect(s.getState().tree.map((e) => e.path)).toEqual(['notes', 'a.md']);
  });

  it('skips a draft whose path was not named, even with another time', async () => {
    const s = await open({ 'a.md': 'A', 'b.md': 'B' });
    host.writeOutside(DIR, 'b.md', 'changed');
    await notice(['a.md']);
    expect(draft(s, 'b.md')?.content).toBe('B');
  });

  it('batches notices for 200 ms after the last one', async () => {
    await open({ 'a.md': 'A' });
    host.emit(['a.md']);
    await vi.advanceTimersByTimeAsync(150);
    host.emit(['b.md']);
    await vi.advanceTimersByTimeAsync(150);
    host.emit(['a.md']);
    await vi.advanceTimersByTimeAsync(199);
    expect(host.callsOf('vault_tree')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.callsOf('vault_tree')).toHaveLength(1);
  });

  it('follows images by the tree: new ones listed, replaced ones versioned anew, deleted ones dropped', async () => {
    const s = await open({
      'images/a.png': 'data:image/png;base64,AA==',
      'images/b.png': 'data:image/png;base64,BB==',
      'images/keep.png': 'data:image/png;base64,KK==',
    });
    const kept = s.getState().images['images/keep.png'];
    host.writeOutside(DIR, 'images/a.png', 'data:image/png;base64,AQID');
    host.writeOutside(DIR, 'images/c.gif', 'data:image/gif;base64,CC==');
    host.removeOutside(DIR, 'images/b.png');
    await notice(['images/a.png', 'images/b.png']);
    expect(s.getState().images).toEqual({
      'images/a.png': { size: 3, updatedAt: host.mtime(DIR, 'images/a.png') },
      'images/c.gif': { size: 1, updatedAt: host.mtime(DIR, 'images/c.gif') },
      'images/keep.png': kept,
    });
    // Nothing was read to know that.
    expect(host.callsOf('image_read')).toHaveLength(0);
    // An unchanged index keeps its identity, so nothing that shows images redraws.
    const before = s.getState().images;
    await notice(['a.md']);
    expect(s.getState().images).toBe(before);
  });

  it('reads the bytes of one image only when asked', async () => {
    const s = await open({
      'images/a.png': 'data:image/png;base64,AA==',
      'images/b.png': 'data:image/png;base64,BB==',
    });
    expect(await s.readImage('images/b.png')).toBe('data:image/png;base64,BB==');
    expect(host.callsOf('image_read').map((c) => c.args.path)).toEqual(['images/b.png']);
  });

  it('stops when the tree cannot be listed', async () => {
    const s = await open({ 'a.md': 'A' });
    host.writeOutside(DIR, 'a.md', 'outside');
    host.failNext('vault_tree', '工作区目录不存在');
    await notice(['a.md']);
    expect(s.getState().error).toBe('工作区目录不存在');
    expect(draft(s, 'a.md')?.content).toBe('A');
  });

  it('waits for a save in flight instead of mistaking it for an outside edit', async () => {
    const s = await open({ 'a.md': 'A' });
    s.setDraftContent('a.md', 'mine');
    const release = host.hold('draft_write');
    await vi.advanceTimersByTimeAsync(600);
    expect(host.read(DIR, 'a.md')).toBe('mine');
    await notice(['a.md']);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.getState().conflicts).toEqual({});
    expect(host.callsOf('draft_read')).toHaveLength(0);
    expect(s.isDirty('a.md')).toBe(false);
  });

  it('ignores notices of a workspace no longer open', async () => {
    const s = await open({ 'a.md': 'A' });
    host.seed('/other', { 'z.md': 'Z' });
    host.emit(['a.md']);
    await s.openVault('/other');
    await vi.advanceTimersByTimeAsync(500);
    expect(ids(s)).toEqual(['z.md']);
    expect(host.listenerCount()).toBe(1);
  });
});

describe('paths after renames, moves and deletions', () => {
  it('renaming folder a to b remaps dirty ids, conflicts and the active id', async () => {
    const s = await open({ 'a/x.md': 'X', 'a/y.md': 'Y', 'a/p.png': 'data:image/png;base64,AA==', 'ab.md': 'AB' });
    s.setPrefs({ activeId: 'a/x.md' });
    s.setDraftContent('a/x.md', 'X2');
    s.setDraftContent('a/y.md', 'Y2');
    host.writeOutside(DIR, 'a/y.md', 'Y outside');
    host.failNext('draft_write', '写不了 a/x.md：忙');
    const to = await s.renameEntry('a', 'b');
    expect(to).toBe('b');
    const st = s.getState();
    expect(ids(s).sort()).toEqual(['ab.md', 'b/x.md', 'b/y.md']);
    expect(s.isDirty('b/x.md')).toBe(true);
    expect(s.isDirty('b/y.md')).toBe(true);
    expect(s.isDirty('a/x.md')).toBe(false);
    expect(Object.keys(st.conflicts)).toEqual(['b/y.md']);
    expect(st.conflicts['b/y.md'].id).toBe('b/y.md');
    expect(Object.keys(st.images)).toEqual(['b/p.png']);
    expect(st.prefs.activeId).toBe('b/x.md');
    expect(draft(s, 'b/x.md')?.name).toBe('x');
    expect(st.tree.map((e) => e.path)).toEqual(['b', 'ab.md']);

    await s.flush();
    expect(host.read(DIR, 'b/x.md')).toBe('X2');
    s.keepMine('b/y.md');
    await s.flush();
    expect(host.read(DIR, 'b/y.md')).toBe('Y2');
    expect(host.has(DIR, 'a/x.md')).toBe(false);
  });

  it('saves before renaming and gives the renamed draft its new name', async () => {
    const s = await open({ 'note.md': 'N' });
    s.setDraftContent('note.md', 'N2');
    const to = await s.renameEntry('note.md', '新名字');
    expect(to).toBe('新名字.md');
    expect(host.read(DIR, '新名字.md')).toBe('N2');
    expect(draft(s, '新名字.md')).toMatchObject({ name: '新名字', content: 'N2' });
    expect(s.isDirty('新名字.md')).toBe(false);
  });

  it('passes a refused rename on to the caller and changes nothing', async () => {
    const s = await open({ 'a.md': 'A', 'b.md': 'B' });
    await expect(s.renameEntry('a.md', 'b')).rejects.toBe('这个位置已经有「b.md」了');
    expect(ids(s).sort()).toEqual(['a.md', 'b.md']);
  });

  it('moves an entry and remaps it', async () => {
    const s = await open({ 'x.md': 'X', 'dest/': '' });
    expect(await s.moveEntry('x.md', 'dest')).toBe('dest/x.md');
    expect(ids(s)).toEqual(['dest/x.md']);
    expect(draft(s, 'dest/x.md')?.name).toBe('x');
  });

  it('removing a folder forgets its drafts, images, dirty marks and conflicts', async () => {
    const s = await open({
      'a/x.md': 'X',
      'a/i.png': 'data:image/png;base64,AA==',
      'ab.md': 'AB',
      'keep.png': 'data:,',
    });
    s.setDraftContent('a/x.md', 'dirty');
    await s.removeEntry('a');
    const st = s.getState();
    expect(ids(s)).toEqual(['ab.md']);
    expect(Object.keys(st.images)).toEqual(['keep.png']);
    expect(s.isDirty('a/x.md')).toBe(false);
    expect(st.tree.map((e) => e.path)).toEqual(['ab.md', 'keep.png']);
    await s.flush();
    expect(host.has(DIR, 'a/x.md')).toBe(false);
  });
});

describe('other operations', () => {
  it('creates a draft first in the list and reloads the tree', async () => {
    const s = await open({ 'a.md': 'A' });
    const dto = await s.newDraft('草稿 2', '', 'sub');
    expect(dto).toMatchObject({ id: 'sub/草稿 2.md', name: '草稿 2' });
    expect(ids(s)).toEqual(['sub/草稿 2.md', 'a.md']);
    expect(s.getState().tree.map((e) => e.path)).toEqual(['sub', 'a.md']);
  });

  it('creates a folder and gives its path', async () => {
    const s = await open({ '新文件夹/': '', 'a.md': 'A' });
    expect(await s.newFolder('新文件夹')).toBe('新文件夹 2');
    expect(s.getState().tree.map((e) => e.path)).toEqual(['新文件夹', '新文件夹 2', 'a.md']);
  });

  it('stores an added image under the path the host gives', async () => {
    const s = await open({ 'a.md': 'A' });
    const path = await s.addImage('shot.png', 'data:image/png;base64,AA==');
    expect(path).toBe('images/shot.png');
    expect(s.getState().images['images/shot.png']).toEqual({
      size: 1,
      updatedAt: host.mtime(DIR, 'images/shot.png'),
    });
    expect(s.getState().tree.map((e) => e.path)).toEqual(['images', 'a.md']);
  });

  it('saves preferences once, 300 ms after the last change', async () => {
    vi.useFakeTimers();
    const s = await open({ 'a.md': 'A' });
    s.setPrefs({ themeId: 'ink' });
    expect(s.getState().prefs.themeId).toBe('ink');
    await vi.advanceTimersByTimeAsync(200);
    s.setPrefs({ linkFootnotes: true });
    await vi.advanceTimersByTimeAsync(299);
    expect(host.callsOf('prefs_write')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.callsOf('prefs_write')).toHaveLength(1);
    expect(host.prefs.get(DIR)).toEqual({ ...DEFAULT_PREFS, themeId: 'ink', linkFootnotes: true });
  });

  it('writes pending preferences to the workspace they belong to before opening another', async () => {
    const s = await open({ 'a.md': 'A' });
    host.seed('/other', { 'z.md': 'Z' });
    s.setPrefs({ themeId: 'ink' });
    await s.openVault('/other');
    expect(host.prefs.get(DIR)).toMatchObject({ themeId: 'ink' });
    expect(host.prefs.has('/other')).toBe(false);
    expect(s.getState().prefs.themeId).toBe('classic');
  });

  it('saves unsaved text of the workspace it leaves', async () => {
    const s = await open({ 'a.md': 'A' });
    host.seed('/other', { 'z.md': 'Z' });
    s.setDraftContent('a.md', 'left behind');
    await s.openVault('/other');
    expect(host.read(DIR, 'a.md')).toBe('left behind');
    expect(host.read('/other', 'a.md')).toBeUndefined();
  });

  it('reports a watcher that cannot start', async () => {
    host.seed(DIR, { 'a.md': 'A' });
    host.remembered = DIR;
    host.failNext('vault_watch', '监听不了工作区：too many');
    store = createWorkspaceStore();
    await store.boot();
    await vi.waitFor(() => expect(store!.getState().error).toBe('监听不了工作区：too many'));
    expect(store.getState().status).toBe('ready');
    expect(host.listenerCount()).toBe(0);
  });

  it('says so when the workspace folder is gone, and stops listening', async () => {
    const s = await open({ 'a.md': 'A' });
    await vi.waitFor(() => expect(host.listenerCount('vault:gone')).toBe(1));
    host.emitGone('/somewhere/else');
    expect(s.getState().error).toBeNull();
    host.emitGone(DIR);
    expect(s.getState().error).toBe(`工作区已不存在：${DIR}`);
    await vi.waitFor(() => expect(host.listenerCount() + host.listenerCount('vault:gone')).toBe(0));
    expect(s.getState().drafts.map((d) => d.id)).toEqual(['a.md']);
  });
});

describe('watchVault', () => {
  it('listens before it asks the host to watch, and hands over the paths', async () => {
    host.seed(DIR);
    let listeningAtWatch = -1;
    const invoke = host.invoke.bind(host);
    host.invoke = async (name, args) => {
      if (name === 'vault_watch') listeningAtWatch = host.listenerCount();
      return invoke(name, args);
    };
    const seen: string[][] = [];
    const stop = await watchVault(DIR, (paths) => seen.push(paths));
    expect(listeningAtWatch).toBe(1);
    host.emit(['a.md', '']);
    expect(seen).toEqual([['a.md', '']]);
    stop();
    expect(host.listenerCount()).toBe(0);
    expect(host.listenerCount('vault:gone')).toBe(0);
  });

  it('removes the subscription and rejects when watching fails', async () => {
    await expect(watchVault('/missing', () => {})).rejects.toBe('工作区目录不存在');
    expect(host.listenerCount()).toBe(0);
  });
});

describe('mergePrefs', () => {
  it.each([
    [null, DEFAULT_PREFS],
    ['x', DEFAULT_PREFS],
    [[1], DEFAULT_PREFS],
    [
      { themeId: 3, activeId: 'a.md' },
      { ...DEFAULT_PREFS, activeId: 'a.md' },
    ],
    [
      { linkFootnotes: 'yes', densityId: 'loose' },
      { ...DEFAULT_PREFS, densityId: 'loose' },
    ],
  ])('%j → %j', (stored, out) => {
    expect(mergePrefs(stored)).toEqual(out);
  });
});
