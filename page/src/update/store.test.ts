import { describe, expect, it, vi } from 'vitest';

import { BridgeError } from '../platform/bridge';
import {
  AUTO_CHECK_DELAY_MS,
  CHECK_INTERVAL_MS,
  createUpdateStore,
  KEY_LAST_CHECK,
  KEY_SKIPPED,
  type DownloadEvent,
  type UpdateHandle,
  type UpdaterHost,
  type UpdateState,
} from './store';
import { downloadLine, LINUX_UNSUPPORTED, percent, shownDate, updateErrorText } from './format';

const HANDLE: UpdateHandle = { rid: 1, version: '0.2.0', date: '2026-10-01T08:00:00Z', body: '  修复若干问题\n' };
const INFO = { version: '0.2.0', notes: '修复若干问题', date: '2026-10-01T08:00:00Z' };

function setup(
  options: {
    shell?: boolean;
    check?: () => Promise<UpdateHandle | null>;
    install?: (onEvent: (e: DownloadEvent) => void) => Promise<void>;
    settings?: Record<string, string>;
    now?: number;
  } = {},
) {
  const values = new Map(Object.entries(options.settings ?? {}));
  const timers: { fn: () => void; ms: number }[] = [];
  let now = options.now ?? 1_000_000_000_000;
  const host: UpdaterHost = {
    inShell: () => options.shell ?? true,
    check: vi.fn(options.check ?? (async () => HANDLE)),
    downloadAndInstall: vi.fn(async (_h, onEvent) => (options.install ? options.install(onEvent) : undefined)),
    restart: vi.fn(async () => {}),
    version: vi.fn(async () => '0.1.3'),
  };
  const store = createUpdateStore(
    host,
    { get: (k) => values.get(k) ?? null, set: (k, v) => void values.set(k, v) },
    { now: () => now, later: (fn, ms) => void timers.push({ fn, ms }) },
  );
  const seen: UpdateState['phase'][] = [];
  store.subscribe(() => seen.push(store.getState().phase));
  return {
    store,
    host,
    values,
    timers,
    seen,
    advance: (ms: number) => (now += ms),
  };
}

describe('checkForUpdate', () => {
  it('manual check: checking, then available with the info', async () => {
    const { store, seen } = setup();
    await expect(store.checkForUpdate()).resolves.toBe('0.2.0');
    expect(seen).toEqual(['checking', 'available']);
    expect(store.getState()).toEqual({ phase: 'available', info: INFO });
  });

  it('manual check without a newer version ends "current"; silent ends "idle"', async () => {
    const manual = setup({ check: async () => null });
    await manual.store.checkForUpdate();
    expect(manual.seen).toEqual(['checking', 'current']);
    const silent = setup({ check: async () => null });
    await silent.store.checkForUpdate({ silent: true });
    expect(silent.seen).toEqual(['idle']);
  });

  it('failures: manual shows the message, silent only logs', async () => {
    const manual = setup({ check: async () => Promise.reject('发布页连不上') });
    await manual.store.checkForUpdate();
    expect(manual.store.getState()).toEqual({ phase: 'failed', message: '发布页连不上', info: null });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const silent = setup({ check: async () => Promise.reject(new Error('x')) });
    await silent.store.checkForUpdate({ silent: true });
    expect(silent.store.getState()).toEqual({ phase: 'idle' });
    expect(warn).toHaveBeenCalledWith('自动检查更新失败', expect.anything());
    warn.mockRestore();
  });

  it('a skipped version stays quiet for the silent check but shows for the manual one', async () => {
    const { store } = setup({ settings: { [KEY_SKIPPED]: '0.2.0' } });
    await expect(store.checkForUpdate({ silent: true })).resolves.toBeUndefined();
    expect(store.getState().phase).toBe('idle');
    await expect(store.checkForUpdate()).resolves.toBe('0.2.0');
    expect(store.getState().phase).toBe('available');
  });

  it('does nothing outside the shell, while downloading or when ready', async () => {
    const outside = setup({ shell: false });
    await outside.store.checkForUpdate();
    expect(outside.host.check).not.toHaveBeenCalled();
    expect(outside.seen).toEqual([]);

    const ready = setup();
    await ready.store.checkForUpdate();
    await ready.store.installUpdate();
    expect(ready.store.getState().phase).toBe('ready');
    await ready.store.checkForUpdate();
    expect(ready.host.check).toHaveBeenCalledTimes(1);
    expect(ready.store.getState().phase).toBe('ready');
  });
});

describe('installUpdate', () => {
  it('counts progress and ends ready', async () => {
    const states: UpdateState[] = [];
    const t = setup({
      install: async (on) => {
        on({ event: 'Started', data: { contentLength: 300 } });
        on({ event: 'Progress', data: { chunkLength: 100 } });
        on({ event: 'Progress', data: { chunkLength: 200 } });
        on({ event: 'Finished' });
      },
    });
    await t.store.checkForUpdate();
    t.store.subscribe(() => states.push(t.store.getState()));
    await t.store.installUpdate();
    expect(states).toEqual([
      { phase: 'downloading', info: INFO, received: 0, total: null },
      { phase: 'downloading', info: INFO, received: 0, total: 300 },
      { phase: 'downloading', info: INFO, received: 100, total: 300 },
      { phase: 'downloading', info: INFO, received: 300, total: 300 },
      { phase: 'downloading', info: INFO, received: 300, total: 300 },
      { phase: 'ready', info: INFO },
    ]);
  });

  it('without a content length the total becomes the received bytes at Finished', async () => {
    const t = setup({
      install: async (on) => {
        on({ event: 'Started', data: {} });
        on({ event: 'Progress', data: { chunkLength: 5 } });
        expect(t.store.getState()).toMatchObject({ received: 5, total: null });
        on({ event: 'Finished' });
        expect(t.store.getState()).toMatchObject({ received: 5, total: 5 });
      },
    });
    await t.store.checkForUpdate();
    await t.store.installUpdate();
    expect(t.store.getState().phase).toBe('ready');
  });

  it('a failed install keeps the info so it can be retried', async () => {
    let attempts = 0;
    const t = setup({
      install: async () => {
        attempts += 1;
        if (attempts === 1) throw '更新包的签名验不过，拒绝安装：内容和签名对不上';
      },
    });
    await t.store.checkForUpdate();
    await t.store.installUpdate();
    expect(t.store.getState()).toEqual({
      phase: 'failed',
      message: '更新包的签名验不过，拒绝安装：内容和签名对不上',
      info: INFO,
    });
    await t.store.installUpdate();
    expect(t.store.getState()).toEqual({ phase: 'ready', info: INFO });
  });

  it('does nothing without a found update', async () => {
    const t = setup();
    await t.store.installUpdate();
    expect(t.host.downloadAndInstall).not.toHaveBeenCalled();
  });
});

describe('autoCheck', () => {
  const rows: { name: string; last: string | undefined; checks: boolean }[] = [
    { name: 'never checked', last: undefined, checks: true },
    { name: 'two hours ago', last: String(-2 * 3600_000), checks: false },
    { name: 'seven hours ago', last: String(-7 * 3600_000), checks: true },
    { name: 'just under six hours', last: String(-CHECK_INTERVAL_MS + 1), checks: false },
    { name: 'not a number', last: 'soon', checks: true },
  ];
  for (const row of rows) {
    it(row.name, async () => {
      const now = 1_800_000_000_000;
      const last = row.last === undefined || row.last === 'soon' ? row.last : String(now + Number(row.last));
      const t = setup({ now, settings: last === undefined ? {} : { [KEY_LAST_CHECK]: last } });
      t.store.autoCheck();
      expect(t.timers.length).toBe(row.checks ? 1 : 0);
      if (!row.checks) return;
      expect(t.timers[0]!.ms).toBe(AUTO_CHECK_DELAY_MS);
      expect(t.host.check).not.toHaveBeenCalled();
      t.advance(AUTO_CHECK_DELAY_MS);
      t.timers[0]!.fn();
      // The time is stored before the check runs.
      expect(t.values.get(KEY_LAST_CHECK)).toBe(String(now + AUTO_CHECK_DELAY_MS));
      expect(t.host.check).toHaveBeenCalledTimes(1);
      await vi.waitFor(() => expect(t.store.getState().phase).toBe('available'));
      expect(t.seen).not.toContain('checking');
    });
  }

  it('does nothing outside the shell', () => {
    const t = setup({ shell: false });
    t.store.autoCheck();
    expect(t.timers).toEqual([]);
  });
});

describe('skip, settings and restart', () => {
  it('skipping stores the version and goes idle', async () => {
    const t = setup();
    await t.store.checkForUpdate();
    t.store.skipVersion();
    expect(t.values.get(KEY_SKIPPED)).toBe('0.2.0');
    expect(t.store.getState()).toEqual({ phase: 'idle' });
  });

  it('opening the settings clears "current" and "failed" only', async () => {
    const current = setup({ check: async () => null });
    await current.store.checkForUpdate();
    current.store.settingsOpened();
    expect(current.store.getState().phase).toBe('idle');
    const available = setup();
    await available.store.checkForUpdate();
    available.store.settingsOpened();
    expect(available.store.getState().phase).toBe('available');
  });

  it('asks the version once', async () => {
    const t = setup();
    await expect(t.store.appVersion()).resolves.toBe('0.1.3');
    await t.store.appVersion();
    expect(t.host.version).toHaveBeenCalledTimes(1);
    expect(t.store.knownVersion()).toBe('0.1.3');
  });
});

describe('display rules', () => {
  it('updateErrorText', () => {
    const rows: [unknown, string][] = [
      ['更新包的签名验不过', '更新包的签名验不过'],
      [new Error('network down'), 'network down'],
      [
        new BridgeError(
          '这种安装方式不支持自动更新（not supported：只有从 AppImage 运行时才能自动安装）',
          'not_supported',
        ),
        LINUX_UNSUPPORTED,
      ],
      [new BridgeError('别的说法', 'not_supported'), LINUX_UNSUPPORTED],
      // The kind is the code; the same words under another code are shown as they stand.
      [new BridgeError('not supported here', 'failed'), 'not supported here'],
      ['invalid APPIMAGE path', 'invalid APPIMAGE path'],
      ['', '未知错误'],
      [new Error(''), '未知错误'],
      [undefined, '未知错误'],
      [{ message: '对象里的消息' }, '对象里的消息'],
    ];
    for (const [input, want] of rows) expect(updateErrorText(input)).toBe(want);
  });

  it('shownDate', () => {
    const rows: [string | null, string | null][] = [
      ['2026-10-01T08:00:00Z', '2026-10-01'],
      ['2026-10-01', '2026-10-01'],
      ['2026-10-01 08:00:00.0 +00:00:00', '2026-10-01'],
      ['2026-1-01', null],
      ['Oct 1, 2026', null],
      ['', null],
      [null, null],
    ];
    for (const [input, want] of rows) expect(shownDate(input)).toBe(want);
  });

  it('progress and sizes', () => {
    expect(percent(50, 200)).toBe(25);
    expect(percent(300, 200)).toBe(100);
    expect(percent(5, null)).toBeNull();
    expect(downloadLine(1048576 * 1.5, 1048576 * 3)).toBe('正在下载… 50%（1.5 MB / 3.0 MB）');
    expect(downloadLine(1048576 * 2.25, null)).toBe('正在下载… 2.3 MB');
  });
});
