import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { BridgeError } from '../platform/bridge';
import { errorHint, historyTime, sessionsToStore, type AgentSession } from './conversation';
import { AgentController, type ControllerDeps } from './controller';
import type { AgentEvent } from './stream';

type Call = { name: string; args: Record<string, unknown> };

/** A fake host: records calls, answers from a table, keeps a sessions file per folder. */
function fakeHost(opts: { probe?: unknown; config?: Record<string, string>; runError?: unknown } = {}) {
  const calls: Call[] = [];
  const files = new Map<string, unknown>();
  const config = new Map(Object.entries(opts.config ?? {}));
  let handler: ((e: { payload: unknown }) => void) | null = null;
  let runs = 0;
  let clock = 1_700_000_000_000;
  const deps: ControllerDeps = {
    async invoke(name, args = {}) {
      calls.push({ name, args });
      switch (name) {
        case 'agent_probe':
          return (
            opts.probe ?? [
              { kind: 'claude', bin: '/bin/claude', source: 'PATH' },
              { kind: 'codex', bin: null, source: '' },
            ]
          );
        case 'agent_models':
          return args.kind === 'claude'
            ? { models: [{ id: 'sonnet', label: 'Sonnet' }], current: 'opus' }
            : { models: [{ id: 'gpt-5', label: 'GPT-5' }], current: null };
        case 'agent_sessions_read':
          return files.get(args.dir as string) ?? null;
        case 'agent_sessions_write':
          files.set(args.dir as string, JSON.parse(JSON.stringify(args.sessions)));
          return null;
        case 'agent_run':
          if (opts.runError) throw opts.runError;
          runs += 1;
          return 'run-' + runs;
        case 'agent_stop':
          return null;
      }
      throw 'unknown ' + name;
    },
    async listen(_event, h) {
      handler = h;
      return () => {
        handler = null;
      };
    },
    config: { get: (k) => config.get(k) ?? null, set: (k, v) => void config.set(k, v) },
    now: () => (clock += 1000),
  };
  const emit = (e: Partial<AgentEvent>) =>
    handler?.({ payload: { runId: 'run-' + runs, kind: 'claude', stream: 'stdout', line: '', ...e } });
  return { deps, calls, files, config, emit, runCalls: () => calls.filter((c) => c.name === 'agent_run') };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

async function started(host: ReturnType<typeof fakeHost>, dir = '/w') {
  const c = new AgentController(dir, host.deps);
  c.start();
  await settle();
  return c;
}

async function sendText(c: AgentController, text: string, activeId = '') {
  c.setDraft(text);
  await c.send(activeId, async () => {});
}

const line = (o: unknown) => JSON.stringify(o);
const delta = (text: string) =>
  line({ type: 'stream_event', event: { type: 'content_block_delta', delta: { type: 'text_delta', text } } });

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('sending', () => {
  it('sends the context line and the prompt, and shows only the prompt', async () => {
    const host = fakeHost();
    const c = await started(host);
    await sendText(c, '  帮我润色  ', 'notes/hello.md');
    expect(host.runCalls()[0].args).toEqual({
      dir: '/w',
      kind: 'claude',
      prompt: '（我正在编辑器里看着「notes/hello.md」这篇。）\n\n帮我润色',
      resume: null,
      opts: { model: '', effort: '' },
    });
    const s = c.shown()!;
    expect(s.lines).toEqual([{ role: 'you', text: '帮我润色' }]);
    expect(s.title).toBe('帮我润色');
    expect(s.key).toMatch(/^s1-\d{13}$/);
    expect(c.getState().running).toBe(true);
    expect(c.getState().draft).toBe('');
  });

  it('resumes with the session id the agent reported, until a new conversation', async () => {
    const host = fakeHost();
    const c = await started(host);
    await sendText(c, 'first');
    host.emit({ line: line({ type: 'system', subtype: 'init', session_id: 'cli-42', apiKeySource: 'none' }) });
    host.emit({ stream: 'exit', line: '0' });
    expect(c.getState().running).toBe(false);
    await sendText(c, 'second');
    expect(host.runCalls()[1].args.resume).toBe('cli-42');
    // Disabled while running.
    c.newConversation();
    expect(c.shown()!.title).toBe('first');
    host.emit({ runId: 'run-2', stream: 'exit', line: '0' });
    c.newConversation();
    await sendText(c, 'third');
    expect(host.runCalls()[2].args.resume).toBe(null);
    expect(c.getState().sessions.map((s) => s.title)).toEqual(['third', 'first']);
  });

  it('keeps events that arrive before the run id and drops those of other runs', async () => {
    const host = fakeHost();
    const c = await started(host);
    // The host's reader threads emit before agent_run's answer reaches the page.
    const run = host.deps.invoke;
    host.deps.invoke = async (name, args) => {
      if (name === 'agent_run') {
        host.emit({
          runId: 'run-1',
          line: line({ type: 'system', subtype: 'init', session_id: 'cli-7', apiKeySource: 'none', model: 'm' }),
        });
        host.emit({ runId: 'run-0', line: delta('别人的') });
      }
      return run(name, args);
    };
    c.setDraft('早到的事件');
    await c.send('', async () => {});
    expect(c.shown()!.lines).toContainEqual({ role: 'note', text: 'working · 订阅登录 · m' });
    host.emit({ line: delta('答复') });
    host.emit({ stream: 'exit', line: '0' });
    await settle();
    expect(JSON.stringify(c.shown()!.lines)).not.toContain('别人的');
    expect(JSON.stringify(c.shown()!.lines)).toContain('答复');
    expect(c.getState().running).toBe(false);
  });

  it.each([
    ['a plain message', '起不来 /x/claude：No such file or directory'],
    ['a host refusal', new BridgeError('没找到 claude —— PATH 和常见安装位置里都没有。', 'not_found')],
  ])('a failed start (%s) leaves the prompt and a hint, and the composer usable', async (_, runError) => {
    const host = fakeHost({ runError });
    const c = await started(host);
    await sendText(c, 'hi');
    expect(c.shown()!.lines).toEqual([
      { role: 'you', text: 'hi' },
      { role: 'note', text: errorHint('claude', 'No such file'), bad: true },
    ]);
    expect(c.getState().running).toBe(false);
  });

  it('sends a stored codex model only while the catalog has it', async () => {
    const host = fakeHost({
      config: { 'agent.kind': 'codex', 'agent.model.codex': 'gone', 'agent.effort.codex': 'max' },
      probe: [
        { kind: 'claude', bin: null, source: '' },
        { kind: 'codex', bin: '/c', source: 'PATH' },
      ],
    });
    const c = await started(host);
    expect(c.getState().model).toBe('');
    expect(c.getState().effort).toBe('');
    c.pickEffort('xhigh');
    await sendText(c, 'go');
    expect(host.runCalls()[0].args.opts).toEqual({ model: '', effort: 'xhigh' });
    expect(host.config.get('agent.effort.codex')).toBe('xhigh');
  });

  it('switches to the only installed agent without storing it', async () => {
    const host = fakeHost({
      probe: [
        { kind: 'claude', bin: null, source: '' },
        { kind: 'codex', bin: '/c', source: 'PATH' },
      ],
    });
    const c = await started(host);
    expect(c.getState().kind).toBe('codex');
    expect(host.config.has('agent.kind')).toBe(false);
    expect(c.missing()).toBe(false);
  });
});

describe('streaming', () => {
  it('coalesces deltas, seals with the full text, then starts a new answer line', async () => {
    const host = fakeHost();
    const c = await started(host);
    await sendText(c, 'go');
    host.emit({ line: delta('我先') });
    host.emit({ line: delta('看看') });
    expect(c.shown()!.lines.length).toBe(1);
    await vi.advanceTimersByTimeAsync(60);
    expect(c.shown()!.lines[1]).toEqual({ role: 'agent', text: '我先看看' });
    host.emit({
      line: line({
        type: 'assistant',
        message: {
          content: [
            { type: 'text', text: '我先看看。' },
            { type: 'tool_use', name: 'Read', input: { file_path: '/w/a.md' } },
          ],
        },
      }),
    });
    host.emit({ line: delta('好了') });
    host.emit({ line: line({ type: 'result', is_error: false }) });
    expect(c.shown()!.lines).toEqual([
      { role: 'you', text: 'go' },
      { role: 'agent', text: '我先看看。' },
      { role: 'tool', act: 'read', verb: 'Read', text: 'a.md' },
      { role: 'agent', text: '好了' },
    ]);
    expect(c.getState().running).toBe(false);
  });

  it('codex snapshots replace one live line', async () => {
    const host = fakeHost({ config: { 'agent.kind': 'codex' } });
    const c = await started(host);
    await sendText(c, 'go');
    const upd = (text: string) => line({ type: 'item.updated', item: { type: 'agent_message', text } });
    host.emit({ kind: 'codex', line: upd('改') });
    await vi.advanceTimersByTimeAsync(60);
    host.emit({ kind: 'codex', line: upd('改好') });
    await vi.advanceTimersByTimeAsync(60);
    host.emit({
      kind: 'codex',
      line: line({ type: 'item.completed', item: { type: 'agent_message', text: '改好了。' } }),
    });
    expect(c.shown()!.lines).toEqual([
      { role: 'you', text: 'go' },
      { role: 'agent', text: '改好了。' },
    ]);
  });

  it('ignores other runs and repeated warnings, and ends a stopped turn', async () => {
    const host = fakeHost();
    const c = await started(host);
    await sendText(c, 'go');
    host.emit({ runId: 'run-0', line: delta('old') });
    host.emit({ stream: 'stderr', line: 'warn: /a/b.rs:1 slow' });
    host.emit({ stream: 'stderr', line: 'warn: /c/d.rs:22 slow' });
    c.stop();
    expect(host.calls.at(-1)).toEqual({ name: 'agent_stop', args: { runId: 'run-1' } });
    host.emit({ stream: 'exit', line: 'stopped' });
    host.emit({ stream: 'stderr', line: 'late' });
    expect(c.shown()!.lines).toEqual([
      { role: 'you', text: 'go' },
      { role: 'note', text: 'warn: /a/b.rs:1 slow', bad: true },
      { role: 'note', text: '已停下' },
    ]);
    expect(c.getState().running).toBe(false);
    expect(c.getState().runId).toBe(null);
  });
});

describe('history', () => {
  it('is kept per workspace folder and read back after a restart', async () => {
    const host = fakeHost();
    const a = await started(host, '/a');
    await sendText(a, 'in a');
    host.emit({ line: line({ type: 'system', subtype: 'init', session_id: 'sid-a' }) });
    host.emit({ stream: 'exit', line: '0' });
    await vi.advanceTimersByTimeAsync(600);
    a.dispose();
    const b = await started(host, '/b');
    expect(b.getState().sessions).toEqual([]);
    b.dispose();

    const again = await started(host, '/a');
    const [row] = again.getState().sessions;
    expect(row.title).toBe('in a');
    expect(row.cliId).toBe('sid-a');
    again.openRow(row.key);
    await sendText(again, 'more');
    expect(host.runCalls().at(-1)!.args.resume).toBe('sid-a');
  });

  it('does not save before the history was read, and keeps the 40 newest with lines', async () => {
    const host = fakeHost();
    const c = new AgentController('/w', host.deps);
    c.setDraft('x');
    expect(host.calls.filter((x) => x.name === 'agent_sessions_write')).toEqual([]);
    const many: AgentSession[] = Array.from({ length: 42 }, (_, i) => ({
      key: 'k' + i,
      kind: 'claude',
      cliId: null,
      title: 't' + i,
      updatedAt: i,
      lines: i === 0 ? [] : [{ role: 'you', text: 'x' }],
    }));
    const kept = sessionsToStore(many);
    expect(kept.length).toBe(40);
    expect(kept[0].key).toBe('k41');
    expect(kept.at(-1)!.key).toBe('k2');
  });

  it('deleting a row clears it from the active conversation', async () => {
    const host = fakeHost();
    const c = await started(host);
    await sendText(c, 'go');
    const key = c.shown()!.key;
    host.emit({ stream: 'exit', line: '0' });
    c.deleteRow(key);
    expect(c.shown()).toBe(null);
    expect(c.getState().sessions).toEqual([]);
  });

  it.each([
    [new Date(2026, 2, 7, 9, 5).getTime(), new Date(2026, 2, 7, 18, 0), '9:05'],
    [new Date(2026, 2, 6, 9, 5).getTime(), new Date(2026, 2, 7, 18, 0), '昨天 9:05'],
    [new Date(2026, 2, 7, 9, 5).getTime(), new Date(2026, 3, 1, 8, 0), '3月7日'],
    [new Date(2025, 11, 31, 23, 59).getTime(), new Date(2026, 0, 1, 0, 30), '昨天 23:59'],
  ])('history time %#', (ms, now, text) => {
    expect(historyTime(ms, now)).toBe(text);
  });
});

describe('error hints', () => {
  it.each([
    [
      'ENOENT',
      '还没有找到 codex。可以先按面板里的安装链接安装并登录，完成后重新打开 AI 面板；不使用 AI 也不影响编辑和发布。',
    ],
    ['401 Unauthorized', 'codex 尚未登录。请在终端运行 codex login，完成后回到这里重试。'],
    ['connect timeout', 'AI 服务连接失败，请检查网络后重试；文章仍保存在本地，不会丢失。'],
    ['', 'AI 暂时没有启动成功：未知错误。你可以先继续本地写作，稍后重试。'],
  ])('%s', (message, hint) => {
    expect(errorHint('codex', message)).toBe(hint);
  });

  it('goes by the host code, not the words, when there is one', () => {
    const install = errorHint('codex', 'ENOENT');
    expect(errorHint('codex', '没找到 codex —— PATH 和常见安装位置里都没有。', 'not_found')).toBe(install);
    expect(errorHint('codex', '起不来 /x/codex：No such file or directory', 'failed')).toBe(
      'AI 暂时没有启动成功：起不来 /x/codex：No such file or directory。你可以先继续本地写作，稍后重试。',
    );
  });
});

describe('remembering where an agent lives', () => {
  it.each([
    [
      'a path where the agent is found',
      '/opt/bin/codex',
      '/opt/bin/codex',
      { ok: true, text: '找到了：/opt/bin/codex' },
    ],
    [
      'a path where nothing runs',
      '/no/such/codex',
      null,
      { ok: false, text: '「/no/such/codex」这里没有能运行的 codex：检查路径有没有写对、文件能不能执行' },
    ],
  ])('says what became of %s', async (_name, path, found, note) => {
    const host = fakeHost({
      probe: [
        { kind: 'claude', bin: '/bin/claude', source: 'PATH' },
        { kind: 'codex', bin: found, source: found ? 'setting' : '' },
      ],
    });
    const c = await started(host);
    c.selectKind('codex');
    c.setBinInput('  ' + path + ' ');
    await c.rememberBin();
    expect(host.config.get('agent.bin.codex')).toBe(path);
    expect(c.getState().binNote).toEqual(note);
    // Typing again takes the old note away.
    c.setBinInput(path + 'x');
    expect(c.getState().binNote).toBeNull();
  });

  it('asks for a path when the field is empty', async () => {
    const c = await started(fakeHost());
    await c.rememberBin();
    expect(c.getState().binNote).toEqual({ ok: false, text: '先填上 claude 的完整路径' });
  });
});
