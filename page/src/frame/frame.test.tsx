// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import * as appConfig from '../platform/appConfig';
import { setTransport } from '../platform/bridge';
import { CheatSheet } from './CheatSheet';
import { features } from './features';
import { Modal } from './Modal';
import { SettingsDialog } from './SettingsDialog';
import { Toolbar, type ToolbarProps } from './Toolbar';

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

let container: HTMLDivElement;
let root: Root;
let calls: { name: string; args: Record<string, unknown> }[];

beforeEach(async () => {
  calls = [];
  setTransport({
    async invoke(name, args) {
      calls.push({ name, args });
      if (name === 'config_load') return { 'reader-key': 'jina_old' };
      return null;
    },
    async listen() {
      return () => {};
    },
  });
  appConfig.resetForTests();
  await appConfig.load();
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  setTransport(null);
  for (const key of Object.keys(features)) delete (features as Record<string, unknown>)[key];
});

const key = (k: string) =>
  act(() => void document.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true })));
const q = <T extends Element = HTMLElement>(css: string) => container.querySelector(css) as T;
const buttons = () => [...container.querySelectorAll('button')];
const byText = (text: string) => buttons().find((b) => b.textContent === text) as HTMLButtonElement;

function typeInto(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

describe('Modal', () => {
  it('closes on Escape and on a press on the backdrop, not inside the box', () => {
    const onClose = vi.fn();
    act(() =>
      root.render(
        <Modal label="测试" onClose={onClose}>
          内容
        </Modal>,
      ),
    );
    act(() => void q('.modal').dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(onClose).not.toHaveBeenCalled();
    act(() => void q('.modal-backdrop').dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(onClose).toHaveBeenCalledTimes(1);
    key('Escape');
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('ignores both while busy', () => {
    const onClose = vi.fn();
    act(() =>
      root.render(
        <Modal label="测试" onClose={onClose} busy>
          内容
        </Modal>,
      ),
    );
    key('Escape');
    act(() => void q('.modal-backdrop').dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(onClose).not.toHaveBeenCalled();
  });

  it('lets the cheat sheet close by its button and backdrop only', () => {
    const onClose = vi.fn();
    act(() => root.render(<CheatSheet onClose={onClose} />));
    expect(q('[role=dialog]').getAttribute('aria-label')).toBe('Markdown 语法说明');
    key('Escape');
    expect(onClose).not.toHaveBeenCalled();
    act(() => byText('知道了').click());
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(container.textContent).toContain('完成后可点「复制正文」粘贴到公众号，或点「推草稿」发送到草稿箱。');
  });
});

describe('SettingsDialog', () => {
  it('saves trimmed credentials to the "wechat" setting and the key to "reader-key"', () => {
    act(() => root.render(<SettingsDialog onClose={() => {}} onOpenUpdate={() => {}} />));
    const inputs = [...container.querySelectorAll('input')] as HTMLInputElement[];
    const [appid, secret, reader] = inputs;
    expect(reader.value).toBe('jina_old');
    typeInto(appid, '  wx123 ');
    typeInto(secret, 'sec ');
    expect(JSON.parse(appConfig.get('wechat')!)).toMatchObject({ appid: 'wx123', secret: 'sec', openComment: true });
    expect(appid.value).toBe('wx123');
    typeInto(reader, '  ');
    expect(appConfig.get('reader-key')).toBeNull();
    expect(calls.some((c) => c.name === 'config_remove' && c.args.key === 'reader-key')).toBe(true);
    typeInto(reader, ' jina_new ');
    expect(appConfig.get('reader-key')).toBe('jina_new');
  });

  it('masks the secret until the eye button is pressed', () => {
    act(() => root.render(<SettingsDialog onClose={() => {}} onOpenUpdate={() => {}} />));
    const secret = container.querySelectorAll('input')[1] as HTMLInputElement;
    expect(secret.type).toBe('password');
    act(() => (q('button[aria-label="显示"]') as HTMLButtonElement).click());
    expect(secret.type).toBe('text');
    expect(q('button[aria-label="隐藏"]')).not.toBeNull();
  });

  it('hides the connection test and IP lookup until they are wired', () => {
    act(() => root.render(<SettingsDialog onClose={() => {}} onOpenUpdate={() => {}} />));
    expect(byText('测试连接')).toBeUndefined();
    expect(byText('获取出口 IP')).toBeUndefined();
  });

  it('enables the connection test only with both credentials and shows its outcome', async () => {
    features.wechat = {
      testConnection: vi.fn(async () => ({ canPublish: true, message: '连上了' })),
      lookupEgressIp: vi.fn(async () => '1.2.3.4'),
    };
    act(() => root.render(<SettingsDialog onClose={() => {}} onOpenUpdate={() => {}} />));
    expect(byText('测试连接').disabled).toBe(true);
    const [appid, secret] = [...container.querySelectorAll('input')] as HTMLInputElement[];
    typeInto(appid, 'wx1');
    expect(byText('测试连接').disabled).toBe(true);
    typeInto(secret, 's');
    expect(byText('测试连接').disabled).toBe(false);
    await act(async () => byText('测试连接').click());
    expect(q('.result-line').textContent).toBe('连上了');
    expect(q('.result-line').className).toContain('is-ok');
  });

  it('puts a blocked address from error 40164 into the IP badge', async () => {
    features.wechat = {
      testConnection: vi.fn(async () => {
        throw Object.assign(new Error('IP 不在白名单里：5.6.7.8'), { errcode: 40164, blockedIp: '5.6.7.8' });
      }),
      lookupEgressIp: vi.fn(async () => ''),
    };
    appConfig.set('wechat', JSON.stringify({ appid: 'wx1', secret: 's' }));
    act(() => root.render(<SettingsDialog onClose={() => {}} onOpenUpdate={() => {}} />));
    await act(async () => byText('测试连接').click());
    expect(q('.result-line').className).toContain('is-error');
    expect(q('.ip-badge').textContent).toBe('5.6.7.8');
  });
});

describe('Toolbar', () => {
  const base: ToolbarProps = {
    draftName: '草稿',
    saving: false,
    viewMode: 'split',
    onViewMode: () => {},
    onSettings: () => {},
    onCheatSheet: () => {},
  };

  it('shows only the always-present controls without features', () => {
    act(() => root.render(<Toolbar {...base} />));
    const labels = buttons().map((b) => b.textContent || b.getAttribute('aria-label'));
    expect(labels).toEqual(['对照', '预览', '设置', 'MD 语法']);
    expect(q('.toolbar-draft').title).toBe('已保存到工作区');
  });

  it('orders every button and gives the saving tooltip', () => {
    const run = { busy: false, onRun: () => {} };
    act(() =>
      root.render(
        <Toolbar
          {...base}
          saving
          update={{ onOpen: () => {} }}
          typesetting={{ open: false, onToggle: () => {}, onClose: () => {}, popover: null }}
          agent={{ open: true, onToggle: () => {} }}
          exportImage={run}
          copy={{ busy: true, onRun: () => {} }}
          draftBox={{ onOpen: () => {} }}
          publish={{ onOpen: () => {} }}
        />,
      ),
    );
    const labels = buttons().map((b) => b.textContent || b.getAttribute('aria-label'));
    expect(labels).toEqual([
      '新版本',
      '对照',
      '预览',
      '排版',
      '设置',
      'MD 语法',
      'Agent',
      '长图',
      '处理中…',
      '草稿箱',
      '推草稿',
    ]);
    expect(q('.toolbar-draft').title).toBe('正在保存…');
    expect(byText('处理中…').disabled).toBe(true);
    expect(byText('Agent').getAttribute('aria-pressed')).toBe('true');
    expect(byText('处理中…').title).toMatch(/^复制为富文本，去公众号编辑器 (⌘V|Ctrl\+V) 粘贴$/);
  });

  it('does not claim the draft is saved while saving fails', () => {
    act(() => root.render(<Toolbar {...base} saving saveError="写不了 a.md：Read-only file system" />));
    expect(q('.toolbar-draft').title).toBe('没保存上：写不了 a.md：Read-only file system');
    expect(q('.save-dot').className).toBe('save-dot is-failed');
  });
});
