// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import * as appConfig from '../platform/appConfig';
import type { PublishTarget } from '../frame/features';
import { currentStatus } from '../platform/status';
import { pngDataUrl, startHarness, stopHarness, type Harness } from '../testing/wechatHarness';
import { createWorkspaceStore, useWorkspace, type WorkspaceStoreApi } from '../workspace/store';
import { installFakeHost } from '../workspace/testing/fakeHost';
import { coverStore } from './coverStore';
import { PublishDialog } from './PublishDialog';

const DIR = '/ws';
let h: Harness;
let store: WorkspaceStoreApi;
let container: HTMLDivElement;
let root: Root;
let events: string[];

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

beforeEach(async () => {
  h = await startHarness();
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  events = [];
  coverStore.set(null);
});

afterEach(async () => {
  act(() => root.unmount());
  container.remove();
  store?.dispose();
  await stopHarness(h);
});

function Dialog(props: { target: PublishTarget | null }) {
  const state = useWorkspace(store);
  const draft = state.drafts[0] ?? null;
  return (
    <PublishDialog
      store={store}
      state={state}
      draft={draft}
      target={props.target}
      onClose={() => events.push('close')}
      onOpenDraftBox={() => events.push('draftbox')}
      onOpenSettings={() => events.push('settings')}
      onClearTarget={() => events.push('clear')}
    />
  );
}

async function mount(markdown: string, target: PublishTarget | null = null, configured = true): Promise<void> {
  if (configured) appConfig.set('wechat', JSON.stringify({ appid: h.standIn.appid, secret: h.standIn.secret }));
  const host = installFakeHost();
  host.seed(DIR, { 'a.md': markdown });
  host.remembered = DIR;
  store = createWorkspaceStore();
  await store.boot();
  await act(async () => root.render(<Dialog target={target} />));
}

async function until(what: string, probe: () => boolean): Promise<void> {
  for (let i = 0; i < 300; i++) {
    if (probe()) return;
    await act(async () => {
      await new Promise((r) => setTimeout(r, 20));
    });
  }
  throw new Error('never: ' + what);
}

function button(label: string): HTMLButtonElement {
  const b = Array.from(container.querySelectorAll('button')).find((x) => x.textContent?.trim() === label);
  if (!b) throw new Error('no button ' + label);
  return b;
}

const value = (css: string) => (container.querySelector(css) as HTMLInputElement).value;
const checkMarks = () =>
  Array.from(container.querySelectorAll('.publish-checks li')).map(
    (li) => li.querySelector('span')?.textContent + ':' + li.className.replace('is-', ''),
  );
const resultLine = () => container.querySelector('.result-line')?.textContent ?? '';

describe('publish dialog', () => {
  it('takes the title from the article and asks for credentials first', async () => {
    await mount('# 文章标题\n\n正文\n', null, false);
    expect(value('.publish-title')).toBe('文章标题');
    expect(container.textContent).toContain('还没填凭据，推不上去');
    await act(async () => button('推到草稿箱').click());
    expect(resultLine()).toBe('还没填公众号凭据 —— 去「设置」里填 AppID 与 AppSecret');
    await act(async () => button('去填').click());
    expect(events).toEqual(['settings']);
    expect(h.standIn.received).toEqual([]);
  });

  it('lists every failed local check before reaching WeChat', async () => {
    await mount('# ' + '长'.repeat(33) + '\n\n只有字\n');
    await act(async () => button('推到草稿箱').click());
    await until('check result', () => resultLine() !== '');
    expect(resultLine()).toBe('发布前检查未通过：\n• 标题 33 字，超过微信 32 字上限\n• 缺少封面：请选择一张封面图');
    expect(h.standIn.received).toEqual([]);
    // The list marks what failed and what passed; the connection was never checked.
    expect(checkMarks()).toEqual([
      '标题 ≤ 32 字:fail',
      '正文 / 图片不为空:pass',
      '封面可用:fail',
      '作者 ≤ 16 字:pass',
      '微信连接与草稿权限:pending',
    ]);
  });

  it('shows the check list as not yet checked, with icons rather than characters', async () => {
    await mount('# 标题\n\n正文\n');
    expect(checkMarks().every((m) => m.endsWith(':pending'))).toBe(true);
    const list = container.querySelector('.publish-checks')!;
    expect(list.querySelectorAll('li svg')).toHaveLength(5);
    expect(list.textContent).not.toMatch(/[✓√]/);
  });

  it('pushes with the chosen cover, closes and reports', async () => {
    coverStore.set({ dataUrl: pngDataUrl(60, 40, 8), name: '封面.png' });
    await mount('# 推一篇\n\n正文一段。\n');
    expect(container.querySelector('img[alt="封面预览"]')).not.toBeNull();
    await act(async () => button('推到草稿箱').click());
    await until('closed', () => events.includes('close'));
    expect(currentStatus()).toBe('已推送到草稿箱（换图 0 张）');
    expect(h.standIn.drafts.map((d) => d.articles[0].title)).toEqual(['推一篇']);
    expect(h.standIn.calls('material').map((c) => c.file?.name)).toEqual(['封面.png']);
  });

  it('keeps the dialog open with the size report in the wrapping result line, the address on its own line', async () => {
    await mount(`# 有图\n\n正文。\n\n![图](${pngDataUrl(120, 80, 4)})\n`);
    await act(async () => button('推到草稿箱').click());
    await until('the report', () => resultLine().includes('正文引用的地址：'));
    expect(events).not.toContain('close');
    const lines = resultLine().split('\n');
    expect(lines.at(-2)).toBe('正文引用的地址：');
    expect(lines.at(-1)).toMatch(/^https:\/\/127\.0\.0\.1:\d+\/mmbiz\/mat-\d+\/0\?from=appmsg$/);
    // The report takes the footer's whole width, where the stylesheet lets addresses wrap.
    expect(container.querySelector('.modal-foot')?.classList.contains('is-long')).toBe(true);
    expect(container.querySelector('.publish-foot-text .result-line')).not.toBeNull();
  });

  it('keeps the chosen cover across openings until cleared', async () => {
    coverStore.set({ dataUrl: pngDataUrl(8, 8), name: 'c.png' });
    await mount('正文\n');
    act(() => root.unmount());
    root = createRoot(container);
    await act(async () => root.render(<Dialog target={null} />));
    expect(button('换一张')).toBeTruthy();
    await act(async () => button('改用正文第一张图').click());
    expect(coverStore.get()).toBeNull();
    expect(button('选择封面')).toBeTruthy();
    expect(container.textContent).toContain('不选则用正文第一张图');
  });

  it('with a target offers overwriting, its title and digest, and switching back', async () => {
    const target = { mediaId: 'draft-9', index: 1, thumbMediaId: 'mat-1', title: '旧标题', digest: '旧摘要' };
    await mount('# 新文\n\n正文\n', target);
    expect(container.querySelector('h2')?.textContent).toBe('更新草稿');
    expect(container.querySelector('.publish-badge')?.textContent).toBe('覆盖');
    expect(value('.publish-title')).toBe('旧标题');
    expect(value('.publish-digest')).toBe('旧摘要');
    expect(container.textContent).toContain('不选则保留草稿原封面');
    expect(button('更新这篇草稿')).toBeTruthy();
    await act(async () => button('改为新建').click());
    expect(events).toEqual(['clear']);
    await act(async () => root.render(<Dialog target={null} />));
    expect(container.querySelector('h2')?.textContent).toBe('推送到草稿箱');
    expect(value('.publish-title')).toBe('新文');
    expect(value('.publish-digest')).toBe('');
  });
});
