// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { setTransport } from '../platform/bridge';
import { currentStatus } from '../platform/status';
import { Sidebar } from './Sidebar';
import { createWorkspaceStore, useWorkspace, type WorkspaceStoreApi } from './store';
import { installFakeHost, type FakeHost } from './testing/fakeHost';

const DIR = '/ws/文章';
let host: FakeHost;
let store: WorkspaceStoreApi;
let container: HTMLDivElement;
let root: Root;
let jumps: number[];

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

beforeEach(() => {
  host = installFakeHost();
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  jumps = [];
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  store?.dispose();
  setTransport(null);
});

function Harness() {
  const state = useWorkspace(store);
  const active = state.drafts.find((d) => d.id === state.prefs.activeId) ?? state.drafts[0] ?? null;
  return (
    <Sidebar
      store={store}
      state={state}
      activeId={active?.id ?? null}
      onOpenDraft={(id) => store.setPrefs({ activeId: id })}
      onJump={(line) => jumps.push(line)}
      onImport={() => {}}
    />
  );
}

async function mount(files: Record<string, string>, activeId: string | null = null) {
  host.seed(DIR, files);
  host.remembered = DIR;
  if (activeId) host.prefs.set(DIR, { activeId });
  store = createWorkspaceStore();
  await store.boot();
  await act(async () => root.render(<Harness />));
}

/** Lets pending store work and renders finish. */
async function settle() {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}

function row(path: string): HTMLElement | null {
  return (
    [...container.querySelectorAll<HTMLElement>('[role="treeitem"]')].find(
      (el) => el.title.split(/[\n —]/)[0] === path,
    ) ?? null
  );
}

function names(): string[] {
  return [...container.querySelectorAll('[role="treeitem"] .sb-name')].map((el) => el.textContent ?? '');
}

async function click(el: Element | null) {
  expect(el).not.toBeNull();
  await act(async () => (el as HTMLElement).click());
  await settle();
}

function dragEvent(type: string, data: Map<string, string>) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.assign(event, {
    dataTransfer: {
      setData: (k: string, v: string) => data.set(k, v),
      getData: (k: string) => data.get(k) ?? '',
      effectAllowed: 'all',
      dropEffect: 'none',
    },
  });
  return event;
}

async function dragOnto(from: string, to: HTMLElement) {
  const data = new Map<string, string>();
  await act(async () => {
    row(from)!.dispatchEvent(dragEvent('dragstart', data));
  });
  await act(async () => {
    to.dispatchEvent(dragEvent('dragover', data));
  });
  await act(async () => {
    to.dispatchEvent(dragEvent('drop', data));
  });
  await settle();
}

describe('Sidebar', () => {
  it('expands the folders of an open draft deep in the tree', async () => {
    await mount({ 'a/b/c.md': 'C', 'a/x.md': 'X', 'z.md': 'Z' }, 'a/b/c.md');
    expect(names()).toEqual(['a', 'b', 'c', 'x', 'z']);
    expect(row('a/b/c.md')?.className).toContain('is-active');
  });

  it('shows counts, sizes and folder item numbers', async () => {
    host.clock = Date.now() - 3 * 3_600_000;
    await mount({ 'long.md': '字'.repeat(12_345), 'short.md': 'a b c', 'data.json': '{}', 'f/': '', 'f/1.md': '' });
    expect(row('long.md')?.querySelector('.sb-meta')?.textContent).toBe('12.3k 字');
    expect(row('short.md')?.querySelector('.sb-meta')?.textContent).toBe('3 字');
    expect(row('short.md')?.title).toBe('short.md\n3 字 · 2 小时前');
    expect(row('data.json')?.querySelector('.sb-meta')?.textContent).toBe('2 B');
    expect(row('data.json')?.title).toBe('data.json — 右键有更多操作');
    expect(row('f')?.querySelector('.sb-meta')?.textContent).toBe('1 项');
  });

  it('opening a draft makes it active', async () => {
    await mount({ 'a.md': 'A', 'b.md': 'B' });
    await click(row('b.md'));
    expect(store.getState().prefs.activeId).toBe('b.md');
  });

  it('deleting the last draft while it is open creates and opens 未命名草稿', async () => {
    await mount({ 'only.md': 'x' });
    await click(row('only.md')!.querySelector('button[aria-label="删除 only.md"]'));
    await settle();
    expect(host.callsOf('plugin:dialog|confirm')[0].args.message).toBe('删除「only.md」？文件会从工作区里删掉。');
    expect(host.has(DIR, 'only.md')).toBe(false);
    expect(store.getState().drafts.map((d) => d.id)).toEqual(['未命名草稿.md']);
    expect(store.getState().prefs.activeId).toBe('未命名草稿.md');
    expect(currentStatus()).toBe('「only.md」已移到废纸篓');
  });

  it('asks the folder question and keeps everything when declined', async () => {
    await mount({ 'f/a.md': 'A', 'b.md': 'B' });
    host.confirmResult = false;
    await click(row('f')!.querySelector('button[aria-label="删除 f"]'));
    expect(host.callsOf('plugin:dialog|confirm')[0].args.message).toBe('删除文件夹「f」？里面的东西会一起删掉。');
    expect(host.callsOf('entry_delete')).toHaveLength(0);
  });

  it('marks unreferenced images and the clean-up button disappears once they are gone', async () => {
    const png = 'data:image/png;base64,AAAA';
    await mount({ 'a.md': '![[used.png]]', 'images/used.png': png, 'images/old.png': png, 'images/older.png': png });
    await click(row('images'));
    expect(row('images/old.png')?.className).toContain('is-unreferenced');
    expect(row('images/used.png')?.className).not.toContain('is-unreferenced');
    expect(row('images/old.png')?.title).toBe('images/old.png\n3 B · 还没有草稿引用它');
    const button = container.querySelector('.sb-cleanup');
    expect(button?.textContent).toBe('清理 2 张未引用图片');
    await click(button);
    await settle();
    expect(host.callsOf('plugin:dialog|confirm')[0].args.message).toBe('删除 2 张未被任何草稿引用的图片？');
    expect(Object.keys(store.getState().images)).toEqual(['images/used.png']);
    expect(container.querySelector('.sb-cleanup')).toBeNull();
    expect(currentStatus()).toBe('2 张未引用图片已移到废纸篓');
  });

  it('locates an image in another draft, opens it and asks for the jump', async () => {
    await mount(
      { 'a.md': 'no image', 'b.md': 'one\ntwo\n![x](images/p.png)', 'images/p.png': 'data:image/png;base64,AAAA' },
      'a.md',
    );
    await click(row('images'));
    await click(row('images/p.png'));
    expect(store.getState().prefs.activeId).toBe('b.md');
    expect(jumps).toEqual([2]);
    expect(currentStatus()).toBe('已跳到「b」');
  });

  it('says so when no draft refers to the image', async () => {
    await mount({ 'a.md': 'A', 'images/p.png': 'data:image/png;base64,AAAA' });
    await click(row('images'));
    await click(row('images/p.png'));
    expect(jumps).toEqual([]);
    expect(currentStatus()).toBe('「p.png」还没有被任何草稿引用');
  });

  it('does nothing when a file is dropped onto a sibling, and moves it onto another folder', async () => {
    await mount({ 'f/a.md': 'A', 'f/b.md': 'B', 'g/': '' }, 'f/a.md');
    await dragOnto('f/a.md', row('f/b.md')!);
    expect(host.callsOf('entry_move')).toHaveLength(0);
    await dragOnto('f', row('f/b.md')!);
    expect(host.callsOf('entry_move')).toHaveLength(0);
    await dragOnto('f/a.md', row('g')!);
    expect(host.callsOf('entry_move').map((c) => c.args)).toEqual([{ dir: DIR, path: 'f/a.md', toParent: 'g' }]);
    expect(store.getState().prefs.activeId).toBe('g/a.md');
  });

  it('renames through the box with the extension left off, and the active draft follows', async () => {
    await mount({ 'old.md': 'A' }, 'old.md');
    await click(row('old.md')!.querySelector('button[aria-label="重命名 old.md"]'));
    const input = container.querySelector<HTMLInputElement>('input.sb-rename')!;
    expect(input.value).toBe('old');
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(input, '新的');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => {
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    });
    await settle();
    expect(host.callsOf('entry_rename')).toHaveLength(1);
    expect(store.getState().prefs.activeId).toBe('新的.md');
    expect(names()).toEqual(['新的']);
  });

  it('opens the context menu on empty space with the create items only, and closes on Escape', async () => {
    await mount({ 'a.md': 'A' });
    const tree = container.querySelector('.sb-tree')!;
    await act(async () => {
      tree.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }));
    });
    const items = [...container.querySelectorAll('.sb-menu [role="menuitem"]')].map((b) => b.textContent);
    expect(items).toEqual(['新建草稿', '新建文件夹', '从链接导入']);
    await act(async () => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });
    expect(container.querySelector('.sb-menu')).toBeNull();
  });

  it('shows no native tooltip in the tree while the context menu is open', async () => {
    await mount({ 'a.md': 'A', 'images/x.png': 'data:image/png;base64,AAAA' });
    const titled = () => [...container.querySelectorAll('.sb-tree [title]')].length;
    expect(titled()).toBeGreaterThan(0);
    await act(async () => {
      row('a.md')!.dispatchEvent(
        new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }),
      );
    });
    expect(container.querySelector('.sb-menu')).not.toBeNull();
    expect(titled()).toBe(0);
    await act(async () => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });
    expect(titled()).toBeGreaterThan(0);
  });

  it('keeps hover buttons off after a drag until the pointer moves again', async () => {
    await mount({ 'f/a.md': 'A', 'f/b.md': 'B', 'g/': '' }, 'f/a.md');
    const tree = container.querySelector('.sb-tree')!;
    expect(tree.classList.contains('is-after-drag')).toBe(false);
    await dragOnto('f/a.md', row('g')!);
    expect(tree.classList.contains('is-after-drag')).toBe(true);
    await act(async () => {
      tree.dispatchEvent(new MouseEvent('mousemove', { bubbles: true }));
    });
    expect(tree.classList.contains('is-after-drag')).toBe(false);
  });

  it('creates a numbered draft from the header and opens it', async () => {
    await mount({ 'a.md': 'A' });
    await click(container.querySelector('button[aria-label="新建草稿"]'));
    expect(store.getState().prefs.activeId).toBe('草稿 2.md');
    expect(currentStatus()).toBe('已新建「草稿 2」');
  });

  it('shows the empty-folder text and the workspace name', async () => {
    await mount({ 'a.md': 'A' });
    await act(async () => {
      await store.removeEntry('a.md');
    });
    expect(container.querySelector('.sb-empty')?.textContent).toBe(
      '这个文件夹还是空的。新建一篇草稿，或者直接把 .md 拷进来。',
    );
    const vault = container.querySelector<HTMLElement>('button[aria-label="切换工作区"]')!;
    expect(vault.textContent).toBe('文章');
    expect(vault.title).toBe(`当前工作区：${DIR}\n点击换一个文件夹`);
  });
});
