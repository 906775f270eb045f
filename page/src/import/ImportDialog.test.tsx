// @vitest-environment jsdom
// The import dialog against a fake host whose HTTP service reaches only the
// local stand-ins.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import * as appConfig from '../platform/appConfig';
import { setTransport } from '../platform/bridge';
import { resetEndpoints } from '../platform/endpoints';
import { base64ToBytes, bytesToBase64 } from '../common/base64';
import { currentStatus } from '../platform/status';
import { DEFAULT_PREFS, type DraftDto, type WorkspaceState, type WorkspaceStore } from '../workspace/types';
import { ImportDialog } from './ImportDialog';
import { nodeFetcher } from './testing/nodeFetcher';
import { ARTICLE_TITLE, startStandIn, type StandIn } from './testing/standIn';

let stand: StandIn;
let container: HTMLDivElement;
let root: Root;
let calls: { name: string; args: Record<string, unknown> }[];
let clipboard: string | null;
// When set, the clipboard answers only once this promise resolves.
let clipboardLate: Promise<void> | null;
let settings: Record<string, string>;

beforeAll(async () => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  stand = await startStandIn();
  // The dialog reads the clipboard and the endpoints only inside the shell.
  (window as unknown as { webkit: unknown }).webkit = { messageHandlers: { pell: { postMessage: async () => null } } };
});

afterAll(async () => {
  await stand.close();
});

beforeEach(async () => {
  calls = [];
  clipboard = null;
  clipboardLate = null;
  settings = {};
  const running = new Map<string, AbortController>();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  setTransport({
    async invoke(name, args) {
      calls.push({ name, args });
      switch (name) {
        case 'config_load':
          return settings;
        case 'app_endpoints':
          return { readerUrl: stand.readerUrl, wechatArticleHost: '127.0.0.1' };
        case 'plugin:clipboard-manager|read_text':
          if (clipboardLate) await clipboardLate;
          return clipboard;
        case 'plugin:http|cancel':
          running.get(String(args.rid))?.abort();
          return null;
        case 'plugin:http|fetch': {
          const url = String(args.url);
          // Nothing leaves this machine.
          if (!url.startsWith(stand.base)) throw '不在测试范围内：' + url;
          const controller = new AbortController();
          running.set(String(args.rid), controller);
          // Bytes arrive as Base64 text.
          const body = typeof args.body === 'string' ? base64ToBytes(args.body) : null;
          try {
            const res = await nodeFetcher(url, {
              method: String(args.method),
              headers: args.headers as Record<string, string>,
              body,
              maxBytes: (args.maxBytes as number | null) ?? undefined,
              signal: controller.signal,
            });
            return { status: res.status, headers: res.headers, body: bytesToBase64(res.bytes) };
          } catch (err) {
            throw '网络请求失败：' + String(err);
          }
        }
        default:
          return null;
      }
    },
    async listen() {
      return () => {};
    },
  });
  appConfig.resetForTests();
  await appConfig.load();
  resetEndpoints();
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  setTransport(null);
  vi.restoreAllMocks();
});

function fakeStore() {
  const created: { name: string; content: string; parent: string }[] = [];
  const images: Record<string, string> = { 'images/old-1.png': 'data:image/png;base64,AA' };
  const store = {
    addImage: vi.fn(async (name: string, dataUri: string) => {
      images['images/' + name] = dataUri;
      return 'images/' + name;
    }),
    newDraft: vi.fn(async (name: string, content = '', parent = ''): Promise<DraftDto> => {
      created.push({ name, content, parent });
      return { id: (parent ? parent + '/' : '') + name + '.md', name, content, updatedAt: 1 };
    }),
    setPrefs: vi.fn(),
  };
  const state: WorkspaceState = {
    dir: '/ws',
    status: 'ready',
    error: null,
    errorSeq: 0,
    saveError: null,
    tree: [],
    drafts: [],
    images: Object.fromEntries(Object.keys(images).map((path) => [path, { size: 2, updatedAt: 1 }])),
    prefs: DEFAULT_PREFS,
    conflicts: {},
  };
  return { store: store as unknown as WorkspaceStore & typeof store, state, created, images };
}

const flush = () =>
  act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
const input = () => container.querySelector('input[name="import-url"]') as HTMLInputElement;
const checkbox = () => container.querySelector('input[type="checkbox"]') as HTMLInputElement;
const button = (text: string) =>
  [...container.querySelectorAll('button')].find((b) => b.textContent === text) as HTMLButtonElement | undefined;
const statusLine = () => container.querySelector('.result-line')?.textContent ?? '';

function typeInto(el: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function open(folder = '', onClose = vi.fn()) {
  const fake = fakeStore();
  act(() =>
    root.render(<ImportDialog store={fake.store} state={fake.state} draft={null} folder={folder} onClose={onClose} />),
  );
  await flush();
  return { ...fake, onClose };
}

async function until(what: string, probe: () => boolean) {
  for (let i = 0; i < 400 && !probe(); i++) await flush();
  if (!probe()) throw new Error('never happened: ' + what);
}

describe('the import dialog', () => {
  it('takes a link from the clipboard, focused and selected', async () => {
    clipboard = '  https://example.com/post  ';
    await open();
    expect(input().value).toBe('https://example.com/post');
    expect(document.activeElement).toBe(input());
    expect(input().selectionStart).toBe(0);
    expect(input().selectionEnd).toBe(input().value.length);
    expect(button('抓取并新建草稿')!.disabled).toBe(false);
  });

  it('keeps what the author typed before the clipboard answered', async () => {
    clipboard = 'https://example.com/from-clipboard';
    let answer!: () => void;
    clipboardLate = new Promise((r) => (answer = r));
    await open();
    expect(document.activeElement).toBe(input());
    typeInto(input(), 'www.example.com/typed');
    input().setSelectionRange(input().value.length, input().value.length);
    answer();
    await flush();
    await flush();
    expect(input().value).toBe('www.example.com/typed');
    // Not selected: the next key goes after the typed text instead of replacing it.
    expect(input().selectionStart).toBe(input().value.length);
  });

  it('ignores clipboard text that is not a web address', async () => {
    clipboard = 'mailto:someone@example.com';
    await open();
    expect(input().value).toBe('');
    expect(button('抓取并新建草稿')!.disabled).toBe(true);
  });

  it.each([
    ['example.com/a', false],
    ['mailto:a@example.com', true],
    ['word', true],
    ['  ', true],
  ])('with %j typed the button is disabled: %s', async (text, disabled) => {
    await open();
    typeInto(input(), text);
    expect(button('抓取并新建草稿')!.disabled).toBe(disabled);
  });

  it('names the target folder, or the workspace root', async () => {
    await open('notes/web');
    expect(container.textContent).toContain('存成notes/web/下的一篇新草稿，文件名就是文章标题。');
    expect(container.querySelector('.note code')!.textContent).toBe('notes/web/');
    act(() => root.unmount());
    root = createRoot(container);
    await open('');
    expect(container.textContent).toContain('存成工作区根目录下的一篇新草稿');
  });

  it('saves the image switch at once', async () => {
    await open();
    expect(checkbox().checked).toBe(true);
    act(() => checkbox().click());
    expect(calls).toContainEqual({ name: 'config_write', args: { key: 'reader-with-images', value: 'off' } });
    act(() => checkbox().click());
    expect(calls).toContainEqual({ name: 'config_write', args: { key: 'reader-with-images', value: 'on' } });
  });

  it('imports a WeChat-style page into the folder, opens the draft and closes', async () => {
    const { store, created, onClose } = await open('web');
    typeInto(input(), stand.base + '/s/article');
    act(() => input().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(button('导入中…')!.disabled).toBe(true);
    await until('the draft', () => created.length === 1);
    await until('the close', () => onClose.mock.calls.length === 1);
    expect(created[0].name).toBe(ARTICLE_TITLE);
    expect(created[0].parent).toBe('web');
    expect(created[0].content.startsWith('# ' + ARTICLE_TITLE + '\n\n> 来源：[127.0.0.1](')).toBe(true);
    expect(created[0].content).toContain('![红图](images/导入测试：一篇-微信文章-1.png)');
    expect(store.setPrefs).toHaveBeenCalledWith({ activeId: 'web/' + ARTICLE_TITLE + '.md' });
    expect(currentStatus()).toBe(`已导入「${ARTICLE_TITLE}」，存了 2 张图（3 张没抓到，正文里还是外链）`);
  });

  it('keeps remote images with the switch off', async () => {
    settings = { 'reader-with-images': 'off' };
    appConfig.resetForTests();
    await appConfig.load();
    const { store, created } = await open();
    expect(checkbox().checked).toBe(false);
    typeInto(input(), stand.base + '/s/article');
    act(() => button('抓取并新建草稿')!.click());
    await until('the draft', () => created.length === 1);
    expect(store.addImage).not.toHaveBeenCalled();
    expect(created[0].content).toContain(`![红图](${stand.base}/img/a.png)`);
  });

  it('shows a failure in the dialog and stays open', async () => {
    const { created, onClose } = await open();
    typeInto(input(), stand.base + '/s/deleted');
    act(() => button('抓取并新建草稿')!.click());
    await until('the message', () => statusLine() === '这篇文章已经被发布者删除了。');
    expect(created).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
    expect(button('抓取并新建草稿')!.disabled).toBe(false);
  });

  it('says why the button is grey, and an edit clears an earlier failure', async () => {
    await open();
    typeInto(input(), 'ftp://example.com/a');
    const problem = container.querySelector('.field-problem')?.textContent;
    expect(problem).toBe('只能导入网页：地址要以 http:// 或 https:// 开头');
    expect(button('抓取并新建草稿')!.disabled).toBe(true);
    expect(button('抓取并新建草稿')!.title).toBe(problem);
    expect(input().getAttribute('aria-invalid')).toBe('true');
    typeInto(input(), stand.base + '/s/deleted');
    expect(container.querySelector('.field-problem')).toBeNull();
    act(() => button('抓取并新建草稿')!.click());
    await until('the failure', () => statusLine() === '这篇文章已经被发布者删除了。');
    typeInto(input(), stand.base + '/s/other');
    expect(statusLine()).toBe('');
  });

  it('shows progress while busy, and 取消 stops the import', async () => {
    const { created, onClose } = await open();
    typeInto(input(), 'https://example.com/slow');
    act(() => button('抓取并新建草稿')!.click());
    expect(statusLine()).toBe('正在抓取正文…');
    // Escape does not close while busy.
    act(() => void document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(onClose).not.toHaveBeenCalled();
    await until('the request', () => calls.some((c) => c.name === 'plugin:http|fetch'));
    act(() => button('取消')!.click());
    await until('the cancel', () => statusLine() === '已取消');
    expect(calls.some((c) => c.name === 'plugin:http|cancel')).toBe(true);
    expect(created).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
    expect(button('抓取并新建草稿')!.disabled).toBe(false);
  });

  it('sends the reader key from the settings', async () => {
    settings = { 'reader-key': 'jina_test_key' };
    appConfig.resetForTests();
    await appConfig.load();
    const { created } = await open();
    typeInto(input(), 'https://example.com/plain');
    act(() => button('抓取并新建草稿')!.click());
    await until('the draft', () => created.length === 1);
    const fetch = calls.find((c) => c.name === 'plugin:http|fetch')!;
    expect((fetch.args.headers as Record<string, string>).Authorization).toBe('Bearer jina_test_key');
  });
});
