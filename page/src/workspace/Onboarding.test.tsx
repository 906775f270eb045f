// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { setTransport } from '../platform/bridge';
import { Onboarding } from './Onboarding';
import { createWorkspaceStore, type WorkspaceStoreApi } from './store';
import { installFakeHost, type FakeHost } from './testing/fakeHost';

let host: FakeHost;
let store: WorkspaceStoreApi;
let container: HTMLDivElement;
let root: Root;

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

beforeEach(async () => {
  host = installFakeHost();
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  store = createWorkspaceStore();
  await store.boot();
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  store.dispose();
  setTransport(null);
});

describe('Onboarding', () => {
  it('shows the card with its texts, the example tree and the git hint', async () => {
    await act(async () => root.render(<Onboarding store={store} state={store.getState()} />));
    const text = container.textContent ?? '';
    expect(container.querySelector('.onboarding-mark')?.textContent).toBe('火');
    expect(container.querySelector('h1')?.textContent).toBe('选一个工作区');
    expect(text).toContain('草稿和图片都直接存成这个文件夹里的普通文件，不放在浏览器里 —— 换台机器把文件夹带走就行。');
    expect(container.querySelector('pre')?.textContent?.split('\n')).toEqual([
      '工作区/',
      '├── 随便怎么放.md   任意层级的 .md 点开就能编辑',
      '├── 系列/第一篇.md  文件夹随你建，左边就是它的真实样子',
      '└── images/         粘贴的图默认落这儿',
    ]);
    expect(text).toContain(
      '因为就是普通文件，你可以在这个目录里开一个 claude 或 codex 让它改稿， 这边会实时跟着变；也建议 git init 一下，改坏了能退回去。',
    );
    expect(container.querySelector('code')?.textContent).toBe('git init');
    expect(text).toContain('空文件夹也行。目录结构由你自己定，应用不往里塞任何配置文件。');
    expect(container.querySelector('[role="alert"]')).toBeNull();
  });

  it('shows the store error and opens the chosen folder', async () => {
    const state = { ...store.getState(), status: 'error' as const, error: '建不了工作区目录：Permission denied' };
    await act(async () => root.render(<Onboarding store={store} state={state} />));
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('建不了工作区目录：Permission denied');
    host.pickResult = '/picked';
    const button = [...container.querySelectorAll('button')].find((b) => b.textContent === '选择文件夹')!;
    await act(async () => button.click());
    await act(async () => {
      for (let i = 0; i < 20; i++) await Promise.resolve();
    });
    expect(store.getState()).toMatchObject({ status: 'ready', dir: '/picked' });
  });
});
