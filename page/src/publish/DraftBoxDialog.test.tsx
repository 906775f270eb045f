// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import * as appConfig from '../platform/appConfig';
import type { PublishTarget } from '../frame/features';
import { startHarness, stopHarness, type Harness } from '../testing/wechatHarness';
import { DraftBoxDialog } from './DraftBoxDialog';

let h: Harness;
let container: HTMLDivElement;
let root: Root;
let picked: PublishTarget[];
let settingsOpened: number;

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

beforeEach(async () => {
  h = await startHarness();
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  picked = [];
  settingsOpened = 0;
});

afterEach(async () => {
  act(() => root.unmount());
  container.remove();
  await stopHarness(h);
});

function configure(): void {
  appConfig.set('wechat', JSON.stringify({ appid: h.standIn.appid, secret: h.standIn.secret }));
}

async function render(): Promise<void> {
  await act(async () =>
    root.render(
      <DraftBoxDialog onClose={() => {}} onUpdate={(t) => picked.push(t)} onOpenSettings={() => settingsOpened++} />,
    ),
  );
}

/** Lets the stand-in answer and React settle until `probe` holds. */
async function until(what: string, probe: () => boolean): Promise<void> {
  for (let i = 0; i < 200; i++) {
    if (probe()) return;
    await act(async () => {
      await new Promise((r) => setTimeout(r, 20));
    });
  }
  throw new Error('never: ' + what);
}

const text = () => container.textContent ?? '';
const indicator = () => container.querySelector('.draft-page')?.textContent;
function button(label: string, scope: ParentNode = container): HTMLButtonElement {
  const b = Array.from(scope.querySelectorAll('button')).find((x) => x.textContent?.trim() === label);
  if (!b) throw new Error('no button ' + label);
  return b;
}

describe('draft box', () => {
  it('without credentials shows the hint and never calls the API', async () => {
    await render();
    expect(text()).toContain('还没填公众号凭据，读不到草稿箱。');
    await act(async () => button('去填凭据').click());
    expect(settingsOpened).toBe(1);
    expect(h.standIn.received).toEqual([]);
  });

  it('shows an empty box as page 1 of 1', async () => {
    configure();
    await render();
    await until('empty note', () => text().includes('草稿箱是空的。'));
    expect(indicator()).toBe('1 / 1');
    expect(button('下一页').disabled).toBe(true);
    expect(button('上一页').disabled).toBe(true);
  });

  it('pages through 25 drafts', async () => {
    for (let i = 1; i <= 25; i++) h.standIn.seedDraft([{ title: '篇' + i }]);
    configure();
    await render();
    await until('first page', () => indicator() === '1 / 3' && container.querySelectorAll('.draft-row').length === 10);
    expect(text()).toContain('共 25 篇');
    await act(async () => button('下一页').click());
    await until('second page', () => indicator() === '2 / 3');
    await act(async () => button('下一页').click());
    await until('third page', () => indicator() === '3 / 3' && container.querySelectorAll('.draft-row').length === 5);
    expect(button('下一页').disabled).toBe(true);
    expect(button('上一页').disabled).toBe(false);
  });

  it('numbers a collection and hands over the second article for overwriting', async () => {
    h.standIn.seedDraft([
      { title: '一', digest: 'd1', thumb_media_id: 'mat-a' },
      { title: '二', digest: 'd2', thumb_media_id: 'mat-b', author: '某' },
      { title: '三', digest: 'd3', thumb_media_id: 'mat-c' },
    ]);
    configure();
    await render();
    await until('rows', () => container.querySelectorAll('.draft-row').length === 3);
    const rows = Array.from(container.querySelectorAll('.draft-row'));
    expect(rows.map((r) => r.querySelector('.draft-title')?.textContent)).toEqual(['1. 一', '2. 二', '3. 三']);
    expect(rows.every((r) => r.querySelector('.draft-meta')?.textContent?.endsWith('合集 3 篇'))).toBe(true);
    expect(rows[1].querySelector('.draft-meta')?.textContent?.startsWith('某 · ')).toBe(true);
    await act(async () => button('更新', rows[1]).click());
    expect(picked).toEqual([
      { mediaId: h.standIn.drafts[0].media_id, index: 1, thumbMediaId: 'mat-b', title: '二', digest: 'd2' },
    ]);
  });

  it('reads an article in a sandboxed frame with its scripts gone, and Escape goes back', async () => {
    h.standIn.seedDraft([
      {
        title: '脚本',
        content: '<p>正文</p><script>parent.__pellBridge.invoke("x")</script><img src="x" onerror="alert(1)">',
      },
    ]);
    configure();
    await render();
    await until('row', () => container.querySelectorAll('.draft-row').length === 1);
    await act(async () => button('看正文').click());
    await until('reading view', () => !!container.querySelector('iframe'));
    const frame = container.querySelector('iframe')!;
    expect(frame.getAttribute('sandbox')).toBe('');
    expect(frame.getAttribute('title')).toBe('草稿正文');
    const doc = frame.getAttribute('srcdoc') ?? '';
    expect(doc).toContain('<p>正文</p>');
    expect(doc).not.toMatch(/<script|onerror/i);
    expect(container.querySelector('h2')?.textContent).toBe('脚本');
    await act(async () => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(container.querySelector('iframe')).toBeNull();
    expect(container.querySelector('h2')?.textContent).toBe('草稿箱');
  });

  it('shows a failed load in the body with a retry, without a pager, and the retry reads the list', async () => {
    h.standIn.seedDraft([{ title: '在' }]);
    h.standIn.fail('draft/batchget', { errcode: 45009, errmsg: 'limit' });
    configure();
    await render();
    await until('error', () => text().includes('[errcode 45009] limit'));
    expect(container.querySelectorAll('.draft-row')).toHaveLength(0);
    expect(container.querySelector('.modal-body [role=alert]')?.textContent).toContain(
      '接口调用超过频率限制，等一会儿再试\n[errcode 45009] limit',
    );
    // Nothing to page through: no "1 / 1", no page buttons.
    expect(indicator()).toBeUndefined();
    expect(() => button('下一页')).toThrow();
    await act(async () => button('重试').click());
    await until('the list', () => container.querySelectorAll('.draft-row').length === 1);
    expect(container.querySelector('[role=alert]')).toBeNull();
    expect(indicator()).toBe('1 / 1');
  });
});
